// Facts about the host decided once at start-up.
#pragma once

// True when the operating system reports itself as "Linux".
extern const bool IS_LINUX;
