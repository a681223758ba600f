#pragma once
// Every component class that scene files may name, registered once at start-up.
namespace fw {
void RegisterAllComponents();
}  // namespace fw
