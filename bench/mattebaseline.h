#pragma once

#include <vector>

// The floor of the person matte's cost on this machine, with none of the program's code: raw EGL
// and OpenGL on a thread of their own draw a 1920x1080 textured quad (a plain layer) and, in the
// second set of frames, also what any matte must do on the render thread: scale the picture down
// to 1280x720 into a target of its own, start its read-back into one of three pixel buffers and
// copy the buffer of two frames ago out as RGB. glFinish per frame; times in ms.
struct MatteFloor {
    std::vector<double> plain;
    std::vector<double> withReadback;
};
MatteFloor measureMatteFloor(int frames);
