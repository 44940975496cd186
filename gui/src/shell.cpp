// The native shell: SDL2 window, OpenGL 3 context, ImGui backends and the event-driven loop.
//
// The loop sleeps in SDL_WaitEvent. It draws a frame after every batch of events, after a
// repaint request (another thread pushes a user event through the GUI context's wake) and for
// a couple of frames more after input, which ImGui needs to settle hover states and
// auto-sized panels. With nothing happening it draws nothing and takes no CPU.
#include "gui/shell.hpp"

#include "gui/host.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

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

// Points to pixels. X11 has no logical scaling of its own, so the display's DPI decides, in
// steps of a quarter, never below 1. Wayland scales the window itself (high-DPI drawable).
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

float display_scale() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "wayland") == 0) {
        return 1.0f;
    }
    float dpi = 0;
    if (SDL_GetDisplayDPI(0, nullptr, &dpi, nullptr) != 0 || !(dpi > 0)) {
        return 1.0f;
    }
    return std::clamp(std::round(dpi / 96.0f * 4.0f) / 4.0f, 1.0f, 4.0f);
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

// Starts SDL and makes the hidden window, `scale` pixels to the point, with its OpenGL 3.2
// core context current.
std::expected<void, ToolkitError> open_window(Sdl& sdl, const WindowOptions& options, float scale) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    auto pixels = [scale](float points) { return static_cast<int>(std::lround(points * scale)); };
    sdl.window = SDL_CreateWindow(
        options.app_name.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
        pixels(options.width), pixels(options.height),
        SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (sdl.window == nullptr) {
        return failure("cannot open a window");
    }
    SDL_SetWindowMinimumSize(sdl.window, pixels(options.min_width), pixels(options.min_height));

    sdl.gl = SDL_GL_CreateContext(sdl.window);
    if (sdl.gl == nullptr) {
        return failure("cannot create an OpenGL 3.2 context");
    }
    SDL_GL_MakeCurrent(sdl.window, sdl.gl);
    SDL_GL_SetSwapInterval(1);
    // SDL starts with text input on under X11 but off under Wayland, where typed keys would then
    // reach the text fields as key presses without their characters.
    SDL_StartTextInput();
    return {};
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
    // Waits for an event when no frame is due, then takes what is queued up to the batch's end.
    // False when the wait failed.
    bool gather() {
        key_pressed_ = false;
        split_ = false;
        SDL_Event event;
        if (deferred_) {
            event = *deferred_;
            deferred_.reset();
            feed(event);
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
        if (event.type == SDL_QUIT) {
            running_ = false;
        }
        if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
            split_ = true;
        }
    }

    int frames_due_ = FRAMES_AFTER_EVENT;
    bool running_ = true;
    std::optional<SDL_Event> deferred_;
    bool split_ = false;
    bool key_pressed_ = false;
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

    Sdl sdl;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        return failure("cannot start the window system");
    }
    sdl.initialised = true;
    float scale = display_scale();
    if (auto opened = open_window(sdl, options, scale); !opened) {
        return opened;
    }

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
    WakeByEvent wake(gui, wake_event);

    SDL_ShowWindow(sdl.window);
    std::unique_ptr<Application> app =
        create(CreationContext{gui, scale, parent_window(sdl.window)});

    EventBatch events;
    while (true) {
        if (!events.gather()) {
            app.reset();
            return failure("the window system failed");
        }
        if (!events.running()) {
            break;
        }
        draw_frame(host, *app, sdl.window);
        events.frame_drawn(host.needs_another_frame());
    }
    // The application goes first, while its window and GUI context are still there.
    app.reset();
    return {};
}

} // namespace gui
