#pragma once
// Registration of the game's component classes, one function per area, all called once at
// start-up by RegisterAllComponents (app/session.cpp).
namespace game {
void RegisterFlowComponents();    // game flow, items, spawner, yard, shows, first page, box
void RegisterBridgeComponents();  // ads and the publisher's controls (bridge/)
void RegisterEffectComponents();  // fuse and firework effects (effects/)
void RegisterScreenComponents();  // camera, gestures, catalogue, game screen (input/, game/)
}  // namespace game
