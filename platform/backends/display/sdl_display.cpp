// The SDL2 window: its thread, the frames scaled onto it, and its input turned into taps,
// keys and characters; and its coming forward on the desktop.
#include "backends/display/sdl_display.h"
#include "backends/display/x11_activation.h"
#include "gdi/surface.h"
#include "kernel/text.h"

#include <windows.h>

#include <SDL_syswm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// How long the display thread waits for an event before looking at its stop flag again; the
// stop also pushes an event, so this only bounds a lost wake-up.
constexpr int kEventWaitMs = 1000;

// How many of the last drawings take_drawn() can report.
constexpr std::size_t kDrawnKept = 64;

constexpr RECT kWholeScreen{0, 0, kScreenWidth, kScreenHeight};

// The surface's pixels (0xAARRGGBB words: SDL's ARGB8888), tightly packed.
std::vector<std::uint32_t> pixels_of(const Surface& s) {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(s.width) * s.height);
    for (int y = 0; y < s.height; ++y)
        std::copy_n(s.row(y), s.width, out.data() + static_cast<std::size_t>(y) * s.width);
    return out;
}

} // namespace

unsigned char vk_of_sdl_key(int key) {
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<unsigned char>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<unsigned char>('0' + (key - SDLK_0));
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return static_cast<unsigned char>(VK_NUMPAD0 + 1 + (key - SDLK_KP_1));
    switch (key) {
    case SDLK_KP_0:
        return VK_NUMPAD0;
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_DELETE:
        return VK_DELETE;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_END:
        return VK_END;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    default:
        return 0;
    }
}

std::unique_ptr<SdlDisplay> SdlDisplay::open(int scale, DisplayInput& input, std::string& error) {
    if (scale < 1 || scale > 8) {
        error = "display scale must be 1 to 8";
        return nullptr;
    }
    const SdlLibrary* sdl = load_sdl_library(error);
    if (!sdl) return nullptr;
    std::unique_ptr<SdlDisplay> d(new SdlDisplay(*sdl, scale, input));
    if (!d->start(error)) return nullptr;
    return d;
}

bool SdlDisplay::start(std::string& error) {
    bool started = false;
    std::string thread_error;
    thread_ = std::thread([this, &thread_error, &started] { run(&thread_error, &started); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return start_done_; });
    if (!started) {
        lock.unlock();
        thread_.join();
        error = thread_error;
        return false;
    }
    return true;
}

SdlDisplay::~SdlDisplay() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
}

void SdlDisplay::wake() {
    if (wake_event_ == 0) return;             // the window never opened
    if (wake_pending_.exchange(true)) return; // one wake-up in the queue is enough
    SDL_Event e{};
    e.type = wake_event_;
    if (sdl_.SDL_PushEvent(&e) <= 0) wake_pending_ = false;
}

void SdlDisplay::present(const Surface& screen, const RECT& changed) {
    if (screen.width != kScreenWidth || screen.height != kScreenHeight) return;
    RECT r;
    if (!IntersectRect(&r, &changed, &kWholeScreen)) return;
    {
        std::lock_guard lock(mutex_);
        // A repaint often draws the same pixels again (a whole window repainted for one
        // mark): only the pixels that differ from the frame we hold are drawn again.
        RECT differs{0, 0, 0, 0};
        for (LONG y = r.top; y < r.bottom; ++y) {
            const std::uint32_t* in = screen.row(y);
            std::uint32_t* held = frame_.data() + static_cast<std::size_t>(y) * kScreenWidth;
            LONG left = r.left, right = r.right;
            while (left < right && in[left] == held[left])
                ++left;
            if (left == right) continue;
            while (in[right - 1] == held[right - 1])
                --right;
            std::copy(in + left, in + right, held + left);
            RECT row{left, y, right, y + 1};
            UnionRect(&differs, &differs, &row);
        }
        UnionRect(&frame_dirty_, &frame_dirty_, &differs);
        ++frames_presented_;
    }
    wake();
}

void SdlDisplay::set_title(const std::u16string& title) {
    {
        std::lock_guard lock(mutex_);
        title_ = title;
    }
    wake();
}

void SdlDisplay::set_icon(const Surface& icon) {
    if (icon.width <= 0 || icon.height <= 0 || icon.width > 256 || icon.height > 256) return;
    auto pixels = pixels_of(icon);
    {
        std::lock_guard lock(mutex_);
        icon_ = std::move(pixels);
        icon_w_ = icon.width;
        icon_h_ = icon.height;
    }
    wake();
}

std::vector<RECT> SdlDisplay::take_drawn() {
    std::lock_guard lock(mutex_);
    std::vector<RECT> out;
    out.swap(drawn_);
    return out;
}

bool SdlDisplay::bring_to_front(bool restore) {
    {
        std::lock_guard lock(mutex_);
        forward_ = restore || forward_.value_or(false); // of two requests, a restore holds
    }
    wake();
    return true;
}

bool SdlDisplay::wait_frames_shown(std::uint64_t n, std::int64_t timeout_ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline_after_ms(timeout_ms),
                               [&] { return frames_shown_ >= n; });
}

void SdlDisplay::run(std::string* error, bool* started) {
    auto report = [&](bool ok, const std::string& why) {
        std::lock_guard lock(mutex_);
        *started = ok;
        if (!ok) *error = why;
        start_done_ = true;
        changed_.notify_all();
    };
    // Keep the process's own Ctrl-C behaviour; SDL would turn it into SDL_QUIT.
    sdl_.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window's own surface, not a texture behind a renderer: the pixels arrive as drawn.
    sdl_.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A tap is a tap even when it is what gives the window the focus (SDL drops a click that
    // comes within 10 ms of focusing otherwise).
    sdl_.SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // With only an X display, go straight to X11: probing Wayland first prints an error.
    if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("WAYLAND_DISPLAY") &&
        std::getenv("DISPLAY"))
        sdl_.SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (sdl_.SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        report(false, std::string("SDL video does not start: ") + sdl_.SDL_GetError());
        return;
    }
    wake_event_ = sdl_.SDL_RegisterEvents(1);
    SDL_Window* window = sdl_.SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                               kScreenWidth * scale_, kScreenHeight * scale_, 0);
    if (!window || wake_event_ == static_cast<Uint32>(-1)) {
        report(false, std::string("SDL window cannot be opened: ") + sdl_.SDL_GetError());
        if (window) sdl_.SDL_DestroyWindow(window);
        sdl_.SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    sdl_.SDL_StartTextInput();
    draw_frame(window, true);
    // Only now: making the window's surface may recreate the window underneath.
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (sdl_.SDL_GetWindowWMInfo(window, &wm) && wm.subsystem == SDL_SYSWM_X11) {
        x11_window_ = static_cast<unsigned long>(wm.info.x11.window);
        x11_display_ = wm.info.x11.display;
    }
    report(true, {});

    for (;;) {
        SDL_Event e;
        bool got = sdl_.SDL_WaitEventTimeout(&e, kEventWaitMs) != 0;
        {
            std::lock_guard lock(mutex_);
            if (stop_) break;
        }
        if (!got) continue;
        if (e.type == wake_event_) {
            wake_pending_ = false;
            std::optional<std::u16string> title;
            std::optional<std::vector<std::uint32_t>> icon;
            std::optional<bool> forward;
            int iw = 0, ih = 0;
            {
                std::lock_guard lock(mutex_);
                title.swap(title_);
                icon.swap(icon_);
                forward.swap(forward_);
                iw = icon_w_;
                ih = icon_h_;
            }
            if (title) sdl_.SDL_SetWindowTitle(window, utf8_of(*title).c_str());
            if (icon) {
                SDL_Surface* s = sdl_.SDL_CreateRGBSurfaceWithFormatFrom(
                    icon->data(), iw, ih, 32, iw * 4, SDL_PIXELFORMAT_ARGB8888);
                if (s) sdl_.SDL_SetWindowIcon(window, s);
                sdl_.SDL_FreeSurface(s);
            }
            draw_frame(window, false);
            if (forward) come_forward(window, *forward);
        } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
            draw_frame(window, true);
        } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
            input_.close_requested();
        } else {
            handle(e);
        }
    }
    sdl_.SDL_StopTextInput();
    sdl_.SDL_DestroyWindow(window);
    sdl_.SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Under an X window manager only its own request does it (see x11_activation.h); elsewhere
// (no manager, Wayland, other drivers) SDL's calls do what the window system lets them.
void SdlDisplay::come_forward(SDL_Window* window, bool restore) {
    bool minimised = (sdl_.SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
    if (minimised && !restore) return;
    if (x11_display_ && x11_request_activation(x11_display_, x11_window_)) return;
    if (minimised) sdl_.SDL_RestoreWindow(window);
    sdl_.SDL_RaiseWindow(window);
}

void SdlDisplay::handle(const SDL_Event& e) {
    auto screen_point = [&](int x, int y, int& sx, int& sy) {
        sx = std::clamp(x / scale_, 0, kScreenWidth - 1);
        sy = std::clamp(y / scale_, 0, kScreenHeight - 1);
    };
    switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) {
            int x, y;
            screen_point(e.button.x, e.button.y, x, y);
            input_.pointer(x, y, e.type == SDL_MOUSEBUTTONDOWN);
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (unsigned char vk = vk_of_sdl_key(e.key.keysym.sym))
            input_.key(vk, e.type == SDL_KEYDOWN);
        break;
    case SDL_TEXTINPUT:
        for (char16_t c : utf16_of(e.text.text))
            input_.character(c);
        break;
    default:
        break;
    }
}

void SdlDisplay::draw_frame(SDL_Window* window, bool whole) {
    SDL_Surface* out = sdl_.SDL_GetWindowSurface(window);
    if (!out) return; // what changed stays to be drawn
    // A new window surface holds nothing of what was drawn before.
    if (out != window_surface_) whole = true;
    window_surface_ = out;
    RECT r;
    std::vector<std::uint32_t> part;
    std::uint64_t presented;
    {
        std::lock_guard lock(mutex_);
        r = whole ? kWholeScreen : frame_dirty_;
        frame_dirty_ = RECT{0, 0, 0, 0};
        presented = frames_presented_;
        if (!IsRectEmpty(&r)) {
            auto width = static_cast<std::size_t>(r.right - r.left);
            part.resize(width * static_cast<std::size_t>(r.bottom - r.top));
            for (LONG y = r.top; y < r.bottom; ++y)
                std::copy_n(frame_.data() + static_cast<std::size_t>(y) * kScreenWidth + r.left,
                            width, part.data() + static_cast<std::size_t>(y - r.top) * width);
        }
    }
    if (!part.empty()) {
        const int w = r.right - r.left, h = r.bottom - r.top;
        SDL_Rect target{r.left * scale_, r.top * scale_, w * scale_, h * scale_};
        if (out->format->BytesPerPixel == 4 && out->w >= kScreenWidth * scale_ &&
            out->h >= kScreenHeight * scale_) {
            // Convert once at 1:1, then repeat each pixel scale x scale times: exact, no
            // filtering.
            std::vector<std::uint32_t> converted(part.size());
            sdl_.SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_ARGB8888, part.data(), w * 4,
                                   out->format->format, converted.data(), w * 4);
            sdl_.SDL_LockSurface(out);
            auto* pixels = static_cast<Uint8*>(out->pixels);
            for (int y = 0; y < h; ++y) {
                const std::uint32_t* in = converted.data() + static_cast<std::size_t>(y) * w;
                Uint8* first_row = pixels + ((r.top + y) * scale_) * out->pitch;
                auto* first = reinterpret_cast<std::uint32_t*>(first_row) + target.x;
                for (int x = 0; x < w; ++x)
                    std::fill_n(first + x * scale_, scale_, in[x]);
                for (int k = 1; k < scale_; ++k)
                    std::memcpy(first_row + k * out->pitch + target.x * 4, first,
                                static_cast<std::size_t>(target.w) * 4);
            }
            sdl_.SDL_UnlockSurface(out);
        } else if (SDL_Surface* src = sdl_.SDL_CreateRGBSurfaceWithFormatFrom(
                       part.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888)) {
            sdl_.SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
            sdl_.SDL_UpperBlitScaled(src, nullptr, out, &target);
            sdl_.SDL_FreeSurface(src);
        }
        // Only the changed rectangle goes to the window system.
        sdl_.SDL_UpdateWindowSurfaceRects(window, &target, 1);
    }
    std::lock_guard lock(mutex_);
    if (!part.empty()) {
        if (drawn_.size() >= kDrawnKept) drawn_.erase(drawn_.begin());
        drawn_.push_back(r);
    }
    frames_shown_ = std::max(frames_shown_, presented);
    changed_.notify_all();
}

std::unique_ptr<DisplayBackend> make_sdl_display(int scale, DisplayInput& input,
                                                 std::string& error) {
    return SdlDisplay::open(scale, input, error);
}

} // namespace platform
