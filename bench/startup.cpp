// SPDX-License-Identifier: MIT
#include "bench/startup.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

// Measures start-up by spawning real programs against an X display and watching their windows from
// outside. A first pass starts each program once, waits for its window and keeps a picture of it
// after two seconds. The timed passes start the programs again and grab the window repeatedly
// until it matches that picture, taking the time from just before the spawn. A Child lives for one
// loop iteration, so a program is killed and reaped before the next one starts.
extern char** environ;

namespace varnolet::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The caret may blink in the Name box; an image this close to the settled one is the same
// picture.
constexpr long kCaretPixels = 64;

// Xlib's default handler ends the process on an error. A window can vanish between its map event
// and a grab, so errors are swallowed here and grab sees the failed call's return value instead.
int ignoreXError(Display* /*display*/, XErrorEvent* /*event*/) { return 0; }

// Pixels lie row by row from the top without padding, width * height of them.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// Gives nullopt when the window is gone, not viewable or unreadable. XGetImage fails on an
// unmapped window, hence the map_state test first.
std::optional<Image> grab(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        attributes.map_state != IsViewable)
        return std::nullopt;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    Image result{attributes.width, attributes.height, {}};
    // Rows are copied singly because bytes_per_line may exceed width * 4. The raw values suffice,
    // as they are only compared with other grabs from the same display.
    if (image->bits_per_pixel == 32) {
        result.pixels.resize(static_cast<std::size_t>(attributes.width * attributes.height));
        for (int y = 0; y < attributes.height; ++y)
            std::memcpy(&result.pixels[static_cast<std::size_t>(y * attributes.width)],
                        image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line,
                        static_cast<std::size_t>(attributes.width) * 4);
    } else {
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
                result.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)));
    }
    // Frees the pixel data along with the structure; result holds its own copy by now.
    XDestroyImage(image);
    return result;
}

// Tolerates 64 differing pixels; the 65th ends the comparison early. The size test comes first so
// that both vectors have the same length.
bool samePicture(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) return false;
    long differing = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        if (a.pixels[i] != b.pixels[i] && ++differing > kCaretPixels) return false;
    return true;
}

// Owns one spawned process. Copying is barred because two owners would kill and reap the same pid.
class Child {
  public:
    // The benchmark's own process runs with QT_QPA_PLATFORM=offscreen, which a child would inherit
    // and then map no X window. The variable is therefore dropped from the copied environment and
    // set to xcb.
    explicit Child(const std::string& program) {
        std::vector<std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::strncmp(*entry, "QT_QPA_PLATFORM=", 16) != 0) variables.emplace_back(*entry);
        variables.emplace_back("QT_QPA_PLATFORM=xcb");
        std::vector<char*> envp;
        // Pointers are taken only once the list is complete, since a growing vector moves its
        // strings.
        for (auto& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string path = program;
        std::vector<char*> argv = {path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // Read before the spawn, so the cost of creating the process counts as start-up.
        started_ = Clock::now();
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        // A pid of -1 must not reach kill, where it would address every process this user may
        // signal.
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // With WNOHANG, waitpid returns 0 only while the child is still alive.
    [[nodiscard]] bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    [[nodiscard]] Clock::time_point started() const { return started_; }

  private:
    pid_t pid_ = -1;
    Clock::time_point started_;
};

// Waits for a top-level window titled "Varnolet" to be mapped.
std::optional<Window> awaitWindow(Display* display, const Child& child) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        // XPending reads without blocking, so XNextEvent always finds an event waiting. The queue
        // is emptied before the poll below, because events already read into it would not wake
        // poll.
        while (XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            if (event.type != MapNotify) continue;
            char* name = nullptr;
            const bool ours = XFetchName(display, event.xmap.window, &name) != 0 &&
                              name != nullptr && std::strcmp(name, "Varnolet") == 0;
            if (name != nullptr) XFree(name);
            if (ours) return event.xmap.window;
        }
        // Ends the wait at once when the program has exited, rather than after 30 seconds.
        if (!child.running()) return std::nullopt;
        // The 5 ms limit lets the loop notice an exit that brings no X event.
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, 5);
    }
    return std::nullopt;
}

}  // namespace

// The result is indexed by program, then by run. One failure gives up the whole measurement, with
// the reason in problem.
std::optional<std::vector<std::vector<double>>> measureStartups(
    const std::vector<std::string>& programs, int runs, std::string& problem) {
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) {
        problem = "no X display (run under Xvfb, e.g. through scripts/bench.sh)";
        return std::nullopt;
    }
    XSetErrorHandler(ignoreXError);
    // Selected and synced before the first spawn, so that a quickly mapped window is not missed.
    XSelectInput(display.get(), DefaultRootWindow(display.get()), SubstructureNotifyMask);
    XSync(display.get(), True);

    // The settled picture of each program: its window two seconds after it was mapped.
    std::vector<Image> settled;
    for (const auto& program : programs) {
        const Child child(program);
        const auto window = awaitWindow(display.get(), child);
        if (!window) {
            problem = "no window from " + program;
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        auto image = grab(display.get(), *window);
        if (!image) {
            problem = "cannot read the window of " + program;
            return std::nullopt;
        }
        settled.push_back(std::move(*image));
    }

    std::vector<std::vector<double>> times(programs.size());
    for (int run = 0; run < runs; ++run) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            // Throws away events queued during the previous child's run before this one starts.
            XSync(display.get(), True);
            const Child child(programs[p]);
            const auto window = awaitWindow(display.get(), child);
            if (!window) {
                problem = "no window from " + programs[p];
                return std::nullopt;
            }
            const auto deadline = Clock::now() + std::chrono::seconds(30);
            std::optional<double> elapsed;
            while (!elapsed && Clock::now() < deadline) {
                // Stamped once the picture is back: an upper bound of when it was painted.
                const auto image = grab(display.get(), *window);
                const auto now = Clock::now();
                // A failed grab counts as not settled yet. The half-millisecond pause keeps the
                // polling from taking processor time from the program being measured.
                if (image && samePicture(*image, settled[p]))
                    elapsed =
                        std::chrono::duration<double, std::milli>(now - child.started()).count();
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            if (!elapsed) {
                problem = programs[p] + " never showed its settled picture";
                return std::nullopt;
            }
            times[p].push_back(*elapsed);
        }
    }
    return times;
}

}  // namespace varnolet::bench
