// Appends its process id to "started.txt" in the current folder, then waits to be stopped.
#include <fcntl.h>
#include <unistd.h>

#include <string>

int main() {
    std::string line = std::to_string(getpid()) + "\n";
    int fd = open("started.txt", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t n = write(fd, line.data(), line.size());
        (void)n;
        close(fd);
    }
    for (int i = 0; i < 120; ++i) sleep(1);
    return 0;
}
