// How the window and the web view draw on this machine, chosen before GTK starts.
#pragma once

namespace nibora::linux_platform {

// Without a GPU, GL is Mesa's software renderer, and both GTK and the web view composing every frame
// through it cost several times what drawing without GL does (scrolling, first frames, memory).
// On such a machine GTK draws with cairo (unless the user chose a renderer with GSK_RENDERER); the
// caller turns the web view's hardware acceleration off. Returns whether drawing is software only.
bool choose_drawing_for_this_machine();

}  // namespace nibora::linux_platform
