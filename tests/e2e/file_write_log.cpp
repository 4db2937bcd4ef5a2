// Logs, as they happen, the writes of one file in a folder, for the end-to-end test: a replacement by rename (as a
// save through a temporary file ends) and a write that closes the file both count. Counting them shows whether two
// programs rewrite the file back and forth, which no look at the file's content or time can tell.
//
// Usage: file_write_log FOLDER NAME
// Prints "ready" once it watches, then "write" for each write of FOLDER/NAME. Runs until it is killed.
#include <cstdio>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: file_write_log FOLDER NAME\n");
        return 2;
    }
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, argv[1], IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        std::perror("file_write_log");
        return 1;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("ready\n");

    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = read(watch, buffer, sizeof(buffer));
        if (got <= 0)
            return 1;
        for (ssize_t offset = 0; offset < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            if (event->len > 0 && std::strcmp(event->name, argv[2]) == 0)
                std::printf("write\n");
            offset += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}
