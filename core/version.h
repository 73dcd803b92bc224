#pragma once

// The program version shown in the window title, crash notes, reports and network greetings.
inline constexpr const char *zmVersionText = ZM_VERSION;
