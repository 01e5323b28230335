// Runs a program as its parent and writes down how it ended, which a shell cannot tell:
// "exit N" or "signal N" in the file `ended_by`, the program's pid in `pid`. When the
// program stops, the reporter stops too, so the shell sees its job stop as it would.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

void write_file(const char* name, const std::string& text) {
    const std::string temporary = std::string(name) + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "w");
    if (f == nullptr) return;
    std::fputs(text.c_str(), f);
    std::fclose(f);
    std::rename(temporary.c_str(), name);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    write_file("pid", std::to_string(child));
    for (;;) {
        int status = 0;
        if (waitpid(child, &status, WUNTRACED) < 0) {
            if (errno == EINTR) continue;
            return 2;
        }
        if (WIFSTOPPED(status)) {
            raise(SIGTSTP);  // continued together with the program by the shell's fg
            continue;
        }
        if (WIFSIGNALED(status)) {
            write_file("ended_by", "signal " + std::to_string(WTERMSIG(status)));
            return 128 + WTERMSIG(status);
        }
        write_file("ended_by", "exit " + std::to_string(WEXITSTATUS(status)));
        return WEXITSTATUS(status);
    }
}
