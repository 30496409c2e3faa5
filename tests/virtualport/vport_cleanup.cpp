// Runs after the virtual port tests: if one of them died before its destructors ran (a crash, a
// time-out kill), its socat children and its folders could be left behind. Those carry the dead
// test's pid in their names ("/corvane-vdev-{pid}-", "/corvane-vbin-{pid}-"); only what belongs to
// a pid that no longer runs is ended and removed, so parallel runs are never touched.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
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

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    ::remove(path);
    return 0;
}

} // namespace

int main()
{
    const std::regex owner("/corvane-v(dev|bin)-([0-9]+)-");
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
            std::smatch match;
            if (std::regex_search(cmdline, match, owner) && !pid_alive(std::stol(match[2].str()))) {
                ::kill(static_cast<pid_t>(pid), SIGKILL);
                ++ended;
            }
        }
        ::closedir(proc);
    }
    const char *tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp ? tmp : "/tmp";
    if (DIR *dir = ::opendir(base.c_str())) {
        const std::regex folder("^corvane-v(dev|bin)-([0-9]+)-");
        while (dirent *entry = ::readdir(dir)) {
            std::smatch match;
            const std::string name = entry->d_name;
            if (std::regex_search(name, match, folder) && !pid_alive(std::stol(match[2].str()))) {
                ::nftw((base + "/" + name).c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
                ++removed;
            }
        }
        ::closedir(dir);
    }
    std::printf("left behind by ended test runs: %d processes ended, %d folders removed\n", ended, removed);
    return 0;
}
