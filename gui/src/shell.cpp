// The native shell: SDL2 window, OpenGL 3 context, ImGui backends and the event-driven loop.
//
// The loop sleeps in SDL_WaitEvent. It draws a frame after every batch of events, after a
// repaint request (another thread pushes a user event through the GUI context's wake) and for
// a couple of frames more after input, which ImGui needs to settle hover states and
// auto-sized panels, and once more when glyphs noted for the font atlas are ready. With nothing
// happening it draws nothing and takes no CPU.
//
// The scale follows the desktop while the program runs: a thread watches the X root window's
// resource database for a new Xft.dpi, and window events (moved to another monitor, a new
// output scale on Wayland) make the loop look again. Ctrl+Plus, Ctrl+Minus and Ctrl+0 zoom.
#include "gui/shell.hpp"

#include "gui/display.hpp"
#include "gui/host.hpp"
#include "gui/scale.hpp"
#include "threadname/threadname.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <poll.h>
#include <stb_image.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace gui {

namespace {

// Frames drawn after an event: the event's own frame and one for ImGui to settle.
constexpr int FRAMES_AFTER_EVENT = 2;

std::unexpected<ToolkitError> failure(std::string what) {
    const char* why = SDL_GetError();
    if (why != nullptr && *why != '\0') {
        what += ": ";
        what += why;
    }
    return std::unexpected(ToolkitError{std::move(what)});
}

// The window as the desktop portal names a parent ("x11:" and the X window id), or nothing.
std::string parent_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return {};
    }
    char text[32];
    std::snprintf(text, sizeof text, "x11:%lx", static_cast<unsigned long>(info.info.x11.window));
    return text;
}

Display* x11_display(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        return info.info.x11.display;
    }
    return nullptr;
}

// The root window's RESOURCE_MANAGER property, read anew each time (XResourceManagerString
// keeps what the connection saw when it opened, so it would miss a change).
std::optional<std::string> x_resources(Display* display) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, 0, 1 << 20,
                           False, XA_STRING, &type, &format, &items, &left, &data) != Success) {
        return std::nullopt;
    }
    std::optional<std::string> out;
    if (data != nullptr && type == XA_STRING && format == 8) {
        out.emplace(reinterpret_cast<const char*>(data), items);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return out;
}

// Points to window coordinates. Wayland scales the window itself (high-DPI drawable), so 1
// there. X11 has no logical scaling of its own: the Xft.dpi resource decides, as it does for
// the desktop's other programs, else the DPI of the window's monitor, else the screen's.
float desktop_scale(SDL_Window* window) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "wayland") == 0) {
        return 1.0f;
    }
    Display* display = x11_display(window);
    if (display != nullptr) {
        if (auto resources = x_resources(display)) {
            if (auto dpi = xft_dpi(*resources)) {
                return scale_from_dpi(*dpi);
            }
        }
    }
    // The DPI of the monitor the window is on, as SDL reads it from RandR.
    float dpi = 0;
    int index = std::max(0, SDL_GetWindowDisplayIndex(window));
    if (SDL_GetDisplayDPI(index, nullptr, &dpi, nullptr) == 0 && dpi > 0) {
        return scale_from_dpi(dpi);
    }
    // The screen's size in pixels and millimetres (what Xvfb -dpi sets; RandR leaves a virtual
    // monitor without a size).
    if (display != nullptr) {
        const int screen = DefaultScreen(display);
        const int millimetres = DisplayWidthMM(display, screen);
        if (millimetres > 0) {
            return scale_from_dpi(static_cast<float>(DisplayWidth(display, screen)) * 25.4f /
                                  static_cast<float>(millimetres));
        }
    }
    return 1.0f;
}

// Watches the X root window for a new resource database (Xft.dpi set by the desktop's settings
// daemon or xrdb) on a connection of its own, and calls `changed` from its thread.
class ResourceWatch {
  public:
    // `thread_name` is the watching thread's name ("quirebox-query resources").
    ResourceWatch(std::string thread_name, std::function<void()> changed) {
        display_ = XOpenDisplay(nullptr);
        stop_ = eventfd(0, EFD_CLOEXEC);
        if (display_ == nullptr || stop_ < 0) {
            return;
        }
        XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
        XFlush(display_);
        thread_ = std::thread([this, name = std::move(thread_name), changed = std::move(changed)] {
            threadname::name_current_thread(name);
            watch(changed);
        });
    }
    ~ResourceWatch() {
        if (thread_.joinable()) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto n = write(stop_, &one, sizeof one);
            thread_.join();
        }
        if (stop_ >= 0) {
            close(stop_);
        }
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    ResourceWatch(const ResourceWatch&) = delete;
    ResourceWatch& operator=(const ResourceWatch&) = delete;

  private:
    void watch(const std::function<void()>& changed) {
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_, POLLIN, 0}};
        while (true) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == PropertyNotify && event.xproperty.atom == XA_RESOURCE_MANAGER) {
                    changed();
                }
            }
            if (poll(fds, 2, -1) < 0 && errno != EINTR) {
                return;
            }
            if ((fds[1].revents & POLLIN) != 0 || (fds[0].revents & (POLLERR | POLLHUP)) != 0) {
                return;
            }
        }
    }

    Display* display_ = nullptr;
    int stop_ = -1;
    std::thread thread_;
};

// Ctrl+Plus (also Ctrl+= and the keypad's plus), Ctrl+Minus and Ctrl+0: a zoom step.
std::optional<int> zoom_step(const SDL_KeyboardEvent& key) {
    if ((key.keysym.mod & KMOD_CTRL) == 0 || (key.keysym.mod & KMOD_ALT) != 0) {
        return std::nullopt;
    }
    switch (key.keysym.sym) {
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
        return +1;
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
        return -1;
    case SDLK_0:
    case SDLK_KP_0:
        return 0;
    default:
        return std::nullopt;
    }
}

// Framebuffer pixels per window coordinate, in steps of a quarter: 1 on X11, the output's
// scale on Wayland.
float pixel_density(SDL_Window* window) {
    int width = 0;
    int height = 0;
    int drawable_width = 0;
    int drawable_height = 0;
    SDL_GetWindowSize(window, &width, &height);
    SDL_GL_GetDrawableSize(window, &drawable_width, &drawable_height);
    if (width <= 0 || drawable_width <= 0) {
        return 1.0f;
    }
    float density = static_cast<float>(drawable_width) / static_cast<float>(width);
    return std::clamp(std::round(density * 4.0f) / 4.0f, 1.0f, 4.0f);
}

// Sets the window's icon from PNG bytes; an icon that does not decode leaves the default.
void set_window_icon(SDL_Window* window, std::span<const unsigned char> png) {
    if (png.empty()) {
        return;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width,
                                            &height, &channels, 4);
    if (pixels == nullptr) {
        return;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, 32, width * 4,
                                                              SDL_PIXELFORMAT_RGBA32);
    if (surface != nullptr) {
        SDL_SetWindowIcon(window, surface);
        SDL_FreeSurface(surface);
    }
    stbi_image_free(pixels);
}

// Owns what SDL made, in the order it must be undone.
struct Sdl {
    bool initialised = false;
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    ~Sdl() {
        if (gl != nullptr) {
            SDL_GL_DeleteContext(gl);
        }
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        if (initialised) {
            SDL_Quit();
        }
    }
};

int pixels(float points, float scale) {
    return static_cast<int>(std::lround(points * scale));
}

// Makes the hidden window with its OpenGL 3.2 core context current, sized for the desktop's
// scale; returns that scale (points to window coordinates). The scale is known once the window
// exists (its display, its X connection), and it is still hidden, so it opens at the scaled size.
std::expected<float, ToolkitError> open_window(Sdl& sdl, const WindowOptions& options) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    sdl.window = SDL_CreateWindow(
        options.app_name.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
        pixels(options.width, 1.0f), pixels(options.height, 1.0f),
        SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (sdl.window == nullptr) {
        return failure("cannot open a window");
    }
    const float scale = desktop_scale(sdl.window);
    SDL_SetWindowSize(sdl.window, pixels(options.width, scale), pixels(options.height, scale));
    SDL_SetWindowMinimumSize(sdl.window, pixels(options.min_width, scale),
                             pixels(options.min_height, scale));
    set_window_icon(sdl.window, options.icon_png);

    sdl.gl = SDL_GL_CreateContext(sdl.window);
    if (sdl.gl == nullptr) {
        return failure("cannot create an OpenGL 3.2 context");
    }
    SDL_GL_MakeCurrent(sdl.window, sdl.gl);
    SDL_GL_SetSwapInterval(1);
    // SDL starts with text input on under X11 but off under Wayland, where typed keys would then
    // reach the text fields as key presses without their characters.
    SDL_StartTextInput();
    return scale;
}

// Follows the desktop's scale into the host and the window's minimum size (the zoom is not in
// it: zooming never forces the window to grow).
void follow_scale(Host& host, SDL_Window* window, const WindowOptions& options) {
    const float scale = desktop_scale(window);
    host.set_display_scale(scale, pixel_density(window));
    SDL_SetWindowMinimumSize(window, pixels(options.min_width, scale),
                             pixels(options.min_height, scale));
}

// ImGui's SDL and OpenGL backends, shut down in reverse once attached.
struct Backends {
    bool attached = false;
    ~Backends() {
        if (attached) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplSDL2_Shutdown();
        }
    }
};

std::expected<void, ToolkitError> attach_backends(Backends& backends, const Sdl& sdl) {
    if (!ImGui_ImplSDL2_InitForOpenGL(sdl.window, sdl.gl)) {
        return failure("cannot attach the GUI to the window");
    }
    if (!ImGui_ImplOpenGL3_Init("#version 150")) {
        ImGui_ImplSDL2_Shutdown();
        return failure("cannot set up the OpenGL renderer");
    }
    backends.attached = true;
    return {};
}

// While it lives, a repaint request from any thread pushes `event_type` into SDL's queue
// (SDL_PushEvent is thread-safe), which ends the loop's wait.
class WakeByEvent {
  public:
    WakeByEvent(GuiHandle gui, Uint32 event_type) : gui_(std::move(gui)) {
        gui_->set_wake([event_type] {
            SDL_Event event{};
            event.type = event_type;
            SDL_PushEvent(&event);
        });
    }
    WakeByEvent(const WakeByEvent&) = delete;
    WakeByEvent& operator=(const WakeByEvent&) = delete;
    ~WakeByEvent() { gui_->set_wake({}); }

  private:
    GuiHandle gui_;
};

// Gathers one batch of events for the next frame and decides when a frame is due.
//
// ImGui 1.86 sees keys and modifiers only as held or not at the start of a frame, so a key
// pressed and released within one batch of events would never reach it (a quick tap of Enter,
// or xdotool's), nor would Ctrl+A with Ctrl let go in the same batch. So a key release after a
// key press waits for the next frame. A mouse button likewise ends the batch: what follows a
// click (typing into the field just clicked) must reach the widget the click focused, which
// happens only when a frame is drawn.
class EventBatch {
  public:
    // Dropped files go to `app`, which must outlive the batch.
    explicit EventBatch(Application& app) : app_(app) {}

    // Waits for an event when no frame is due, then takes what is queued up to the batch's end.
    // With `due` (glyphs held back by the atlas's rebuild rate), the wait ends then at the
    // latest and a frame is drawn. False when the wait failed.
    bool gather(std::optional<FontStore::Clock::time_point> due) {
        key_pressed_ = false;
        split_ = false;
        SDL_Event event;
        if (deferred_) {
            event = *deferred_;
            deferred_.reset();
            feed(event);
        } else if (frames_due_ == 0 && due) {
            const auto wait =
                std::chrono::ceil<std::chrono::milliseconds>(*due - FontStore::Clock::now());
            const int ms = static_cast<int>(std::clamp<long>(wait.count(), 1, 1000));
            if (SDL_WaitEventTimeout(&event, ms) != 0) {
                feed(event);
            } else {
                frames_due_ = 1;
            }
        } else if (frames_due_ == 0) {
            if (SDL_WaitEvent(&event) == 0) {
                return false;
            }
            feed(event);
        }
        while (running_ && !deferred_ && !split_ && SDL_PollEvent(&event)) {
            feed(event);
        }
        return true;
    }

    // False once the window was asked to close.
    bool running() const { return running_; }

    // The zoom keys pressed in this batch (+1, -1 or 0 each), oldest first.
    std::vector<int> take_zoom_steps() { return std::exchange(zoom_steps_, {}); }
    // Whether the window moved or changed its size or display since the last call: the scale
    // may differ there.
    bool take_scale_check() { return std::exchange(scale_check_, false); }

    // Counts a frame as drawn; `more` keeps at least one more due (ImGui is not settled yet).
    void frame_drawn(bool more) {
        --frames_due_;
        if (more) {
            frames_due_ = std::max(frames_due_, 1);
        }
    }

  private:
    void feed(const SDL_Event& event) {
        if (event.type == SDL_KEYUP && key_pressed_) {
            deferred_ = event;
            return;
        }
        if (event.type == SDL_KEYDOWN) {
            key_pressed_ = true;
            if (auto step = zoom_step(event.key)) {
                zoom_steps_.push_back(*step);
            }
        }
        if (event.type == SDL_WINDOWEVENT &&
            (event.window.event == SDL_WINDOWEVENT_MOVED ||
             event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
             event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED)) {
            scale_check_ = true; // another monitor, another output scale
        }
        frames_due_ = FRAMES_AFTER_EVENT;
        ImGui_ImplSDL2_ProcessEvent(&event);
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
            // The backend asks SDL for the modifiers now, which already counts the events still
            // queued (Ctrl let go right after Ctrl+A). The event knows how they were.
            ImGuiIO& io = ImGui::GetIO();
            const Uint16 mod = event.key.keysym.mod;
            io.KeyShift = (mod & KMOD_SHIFT) != 0;
            io.KeyCtrl = (mod & KMOD_CTRL) != 0;
            io.KeyAlt = (mod & KMOD_ALT) != 0;
            io.KeySuper = (mod & KMOD_GUI) != 0;
        }
        if (event.type == SDL_QUIT && app_.close_requested()) {
            running_ = false;
        }
        if (event.type == SDL_DROPFILE && event.drop.file != nullptr) {
            std::string path = event.drop.file;
            SDL_free(event.drop.file);
            app_.dropped(path);
        }
        if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
            split_ = true;
        }
    }

    Application& app_;
    int frames_due_ = FRAMES_AFTER_EVENT;
    bool running_ = true;
    std::optional<SDL_Event> deferred_;
    bool split_ = false;
    bool key_pressed_ = false;
    std::vector<int> zoom_steps_;
    bool scale_check_ = false;
};

// Builds one frame with the application and puts it on the screen.
void draw_frame(Host& host, Application& app, SDL_Window* window) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    host.begin_frame();
    app.frame();
    host.end_frame();

    const ImGuiIO& io = ImGui::GetIO();
    glViewport(0, 0, static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x),
               static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y));
    const ImVec4 clear = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    glClearColor(clear.x, clear.y, clear.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window);
}

} // namespace

std::expected<void, ToolkitError> run_native(const WindowOptions& options,
                                             const AppCreator& create) {
    // SDL reads the window class and the Wayland app id from the environment, not from hints.
    setenv("SDL_VIDEO_X11_WMCLASS", options.app_id.c_str(), 1);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.app_id.c_str(), 1);
    SDL_SetHint(SDL_HINT_APP_NAME, options.app_name.c_str());
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");

    // Only a window system a person sees, unless SDL_VIDEODRIVER names another (gui/display.hpp).
    const DisplayEnvironment environment = process_environment();
    const DriverChoice drivers = choose_video_drivers(environment);
    if (drivers.drivers.empty()) {
        return std::unexpected(ToolkitError{no_display_text(environment, drivers)});
    }
    if (!drivers.named) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.drivers.c_str());
    }
    Sdl sdl;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        if (!drivers.named) {
            return std::unexpected(ToolkitError{no_display_text(environment, drivers)});
        }
        return failure("cannot start the window system");
    }
    sdl.initialised = true;
    auto opened = open_window(sdl, options);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    const float scale = *opened;

    Uint32 wake_event = SDL_RegisterEvents(1);
    if (wake_event == static_cast<Uint32>(-1)) {
        return failure("cannot register the repaint event");
    }

    GuiHandle gui = make_gui_handle();
    Host host(gui, scale, pixel_density(sdl.window));
    Backends backends;
    if (auto attached = attach_backends(backends, sdl); !attached) {
        return attached;
    }
    host.on_atlas_rebuilt([] {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    });
    WakeByEvent wake(gui, wake_event);
    // A new resource database may hold a new Xft.dpi: the loop looks at the next frame.
    std::atomic<bool> resources_changed{false};
    std::optional<ResourceWatch> resource_watch;
    if (x11_display(sdl.window) != nullptr) {
        resource_watch.emplace(options.app_id + " resources", [&resources_changed, wake = gui] {
            resources_changed = true;
            wake->request_repaint();
        });
    }

    SDL_ShowWindow(sdl.window);
    std::unique_ptr<Application> app =
        create(CreationContext{gui, scale, parent_window(sdl.window)});

    EventBatch events(*app);
    std::string title = options.app_name;
    while (true) {
        if (!events.gather(host.frame_due())) {
            app.reset();
            return failure("the window system failed");
        }
        if (!events.running()) {
            break;
        }
        for (int step : events.take_zoom_steps()) {
            host.zoom(step);
        }
        if (events.take_scale_check() || resources_changed.exchange(false)) {
            follow_scale(host, sdl.window, options);
        }
        draw_frame(host, *app, sdl.window);
        events.frame_drawn(host.needs_another_frame());
        if (app->should_close()) {
            break;
        }
        if (std::string wanted = app->window_title(); !wanted.empty() && wanted != title) {
            title = std::move(wanted);
            SDL_SetWindowTitle(sdl.window, title.c_str());
        }
    }
    // The application goes first, while its window and GUI context are still there.
    app.reset();
    return {};
}

} // namespace gui
