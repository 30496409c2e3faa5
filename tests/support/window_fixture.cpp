// The shared test window fixture and the process counts its baselines compare.
#include "window_fixture.h"

#include "app/main_window.h"

#include <QDir>
#include <QThreadPool>
#include <QtTest>

namespace corvane_test {

int open_descriptor_count()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

int thread_count()
{
    // Qt's global pool keeps idle workers for half a minute after Qt itself used them (Qt 6 converts
    // and scales images on it while a shown window paints); they are Qt's, so they are let go first
    // and only threads of ours stay counted.
    QThreadPool::globalInstance()->waitForDone();
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::NoDotAndDotDot | QDir::Dirs).size());
}

bool wait_for_startup_refresh(EnhancedVorizuZovivede &window)
{
    // A loaded machine running a sanitizer build has been seen to need more than 5 s.
    return QTest::qWaitFor([&] { return window.ui_text_refresh_count >= 2; }, 60000);
}

WindowFixture::WindowFixture(Baselines baselines, int settle_ms) : baselines_(baselines), settle_ms_(settle_ms) {}

WindowFixture::~WindowFixture() = default;

void WindowFixture::warm_up()
{
    EnhancedVorizuZovivede first;
    QCoreApplication::processEvents();
}

void WindowFixture::take_baselines()
{
    baseline_fds = open_descriptor_count();
    baseline_threads = thread_count();
}

void WindowFixture::check_baselines()
{
    QTRY_COMPARE_WITH_TIMEOUT(thread_count(), baseline_threads, settle_ms_);
    QTRY_COMPARE_WITH_TIMEOUT(open_descriptor_count(), baseline_fds, settle_ms_);
}

void WindowFixture::open_window()
{
    if (baselines_ == Baselines::checked)
        take_baselines();
    recorder = std::make_unique<DialogRecorder>();
    window = std::make_unique<EnhancedVorizuZovivede>();
    QVERIFY(wait_for_startup_refresh(*window));
}

void WindowFixture::close_window()
{
    window.reset();
    // The recorder outlives the wait, so that a box shown while the workers wind down is recorded
    // rather than opened.
    if (baselines_ == Baselines::checked)
        check_baselines();
    boxes_at_close = recorder ? recorder->box_summaries() : QStringList();
    recorder.reset();
}

} // namespace corvane_test
