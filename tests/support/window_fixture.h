// The one test window fixture: warm-up, descriptor and thread baselines, dialog recorder, and the
// window opened before each test and closed after it.
#pragma once

#include "dialog_recorder.h"

#include <memory>

class EnhancedVorizuZovivede;

namespace corvane_test {

// The open descriptors and the threads of this process.
int open_descriptor_count();
int thread_count();

// Waits until the window's two start-up refreshes (100 ms and 200 ms after construction) have
// run. They rebuild lists and the virtual port panels, so a test acts on the window only after
// them, as a user would. False if they did not come within a minute.
bool wait_for_startup_refresh(EnhancedVorizuZovivede &window);

// A test class inherits this beside QObject and calls it from its slots:
//   initTestCase() -> warm_up()        (only where baselines are checked)
//   init()         -> open_window()    (baselines, recorder, window, start-up refreshes)
//   cleanup()      -> close_window()   (window gone, every thread and descriptor back, recorder gone)
// The helpers fail the running test through QtTest's macros; a failed init() skips the test.
class WindowFixture
{
public:
    enum class Baselines { checked, unchecked };

    // settle_ms: how long close_window() waits at most for workers and descriptors to go (a loaded
    // machine or a sanitizer build can take seconds; only a leak waits the whole time).
    explicit WindowFixture(Baselines baselines = Baselines::checked, int settle_ms = 30000);
    virtual ~WindowFixture();
    WindowFixture(const WindowFixture &) = delete;
    WindowFixture &operator=(const WindowFixture &) = delete;

protected:
    std::unique_ptr<EnhancedVorizuZovivede> window;
    std::unique_ptr<DialogRecorder> recorder;
    int baseline_fds = 0;
    int baseline_threads = 0;
    // What the recorder held when close_window() let it go ("title|text" of every box).
    QStringList boxes_at_close;

    // A first window makes Qt set up what it keeps for the process (fonts, platform threads), so
    // that the baselines taken later compare like with like.
    void warm_up();
    void take_baselines();
    // Waits for the thread and descriptor counts to come back to the baselines.
    void check_baselines();
    void open_window();
    void close_window();

private:
    Baselines baselines_;
    int settle_ms_;
};

} // namespace corvane_test
