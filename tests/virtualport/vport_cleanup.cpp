// Runs after the virtual port tests: if one of them died before its destructors ran (a crash, a
// time-out kill), its socat children and its folders could be left behind. Those carry the dead
// test's pid in their names ("/corvane-vdev-{pid}-", "/corvane-vbin-{pid}-"); only what belongs to
// a pid that no longer runs is ended and removed, so parallel runs are never touched.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool pid_alive(long pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// The pid in "corvane-vdev-{pid}-" or "corvane-vbin-{pid}-" found in text at or after from; 0 if none.
long owner_pid(const std::string &text, bool at_start)
{
    for (const char *marker : {"corvane-vdev-", "corvane-vbin-"}) {
        const size_t at = text.find(marker);
        if (at == std::string::npos || (at_start && at != 0) || (!at_start && (at == 0 || text[at - 1] != '/')))
            continue;
        size_t i = at + std::string(marker).size();
        long pid = 0;
        size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 9) {
            pid = pid * 10 + (text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits > 0 && i < text.size() && text[i] == '-')
            return pid;
    }
    return 0;
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    ::remove(path);
    return 0;
}

} // namespace

int main()
{
    int ended = 0, removed = 0;
    if (DIR *proc = ::opendir("/proc")) {
        while (dirent *entry = ::readdir(proc)) {
            char *end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (!end || *end || pid <= 0)
                continue;
            std::string cmdline = read_file("/proc/" + std::string(entry->d_name) + "/cmdline");
            for (char &c : cmdline)
                c = c ? c : ' ';
            const long owner = owner_pid(cmdline, false);
            if (owner > 0 && !pid_alive(owner)) {
                ::kill(static_cast<pid_t>(pid), SIGKILL);
                ++ended;
            }
        }
        ::closedir(proc);
    }
    const char *tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp ? tmp : "/tmp";
    if (DIR *dir = ::opendir(base.c_str())) {
        while (dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            const long owner = owner_pid(name, true);
            if (owner > 0 && !pid_alive(owner)) {
                ::nftw((base + "/" + name).c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
                ++removed;
            }
        }
        ::closedir(dir);
    }
    std::printf("left behind by ended test runs: %d processes ended, %d folders removed\n", ended, removed);
    return 0;
}
