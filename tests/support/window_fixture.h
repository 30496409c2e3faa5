#pragma once

class EnhancedVorizuZovivede;

namespace corvane_test {

// Waits until the window's two start-up refreshes (100 ms and 200 ms after construction) have
// run. They rebuild lists and the virtual port panels, so a test acts on the window only after
// them, as a user would. False if they did not come within five seconds.
bool wait_for_startup_refresh(EnhancedVorizuZovivede &window);

} // namespace corvane_test
