#pragma once
// Registration of the game's component classes, one function per area. RegisterGameComponents
// registers every area (RegisterAllComponents in app/session.cpp calls it at start-up; tests
// that load the real scene call it too).
namespace game {
void RegisterFlowComponents();    // game flow, items, spawner, yard, shows, first page, box
void RegisterBridgeComponents();  // ads and the publisher's controls (bridge/)
void RegisterEffectComponents();  // fuse and firework effects (effects/)
void RegisterScreenComponents();  // camera, gestures, catalogue, game screen (input/, game/)
void RegisterGameComponents();    // all four above
}  // namespace game
