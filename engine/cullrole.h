#pragma once

// This machine's part in a multi-machine show, as the interface sets it (setCullRole) for
// culling and proxy substitution.
enum class CullRole : int {
    Off = 0,    // no show network: culling only by the regions, when there are any
    Master = 1, // master or backup: draws what its own outputs show and may play proxies
    Node = 2,   // a node: never draws the split planner's whole-canvas draft
};
