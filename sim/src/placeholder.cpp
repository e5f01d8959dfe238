// The simulator library; its sources arrive with the simulator.
namespace korvane_sim {
int Version() { return 1; }
}  // namespace korvane_sim
