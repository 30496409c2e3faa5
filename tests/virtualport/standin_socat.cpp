// A stand-in for socat in tests: takes socat's argument vector, makes the two link paths point at
// fresh ptys of its own, and treats the termination signal as the test asks through
// VPORT_STANDIN_TERM: "ignore" (never ends on it) or "exit" (ends on it, the default). Each signal
// received is logged as one line "TERM" to the file named by VPORT_STANDIN_LOG, when set. With
// VPORT_STANDIN_FIRST_TARGET set, the first link points at that path instead of a pty, as a link
// that someone swapped would.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const char *log_path = nullptr;
std::vector<std::string> links;
volatile sig_atomic_t ignore_term = 0;

void on_term(int)
{
    if (log_path) {
        const int fd = ::open(log_path, O_WRONLY | O_APPEND | O_CREAT, 0644);
        if (fd >= 0) {
            const ssize_t n = ::write(fd, "TERM\n", 5);
            (void)n;
            ::close(fd);
        }
    }
    if (!ignore_term) {
        for (const std::string &link : links)
            ::unlink(link.c_str());
        _exit(0);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Never outlive the test that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    log_path = std::getenv("VPORT_STANDIN_LOG");
    const char *mode = std::getenv("VPORT_STANDIN_TERM");
    ignore_term = mode && std::strcmp(mode, "ignore") == 0;

    struct sigaction action {};
    action.sa_handler = on_term;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);

    const char *first_target = std::getenv("VPORT_STANDIN_FIRST_TARGET");
    std::vector<int> masters;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t at = arg.find("link=");
        if (at == std::string::npos)
            continue;
        const std::string link = arg.substr(at + 5);
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return 1;
        masters.push_back(master);
        const char *target = links.empty() && first_target ? first_target : ::ptsname(master);
        if (::symlink(target, link.c_str()) != 0)
            return 1;
        links.push_back(link);
    }
    for (;;)
        ::pause();
}
