/* Input for a headless Wayland compositor whose seat has no devices: makes a virtual pointer
 * (wlr virtual-pointer protocol) and a virtual keyboard with the US layout (virtual-keyboard
 * protocol), then carries out its arguments in order:
 *
 *   virtual-input WIDTH HEIGHT click:X,Y | type:TEXT | key:[ctrl+]KEYSYM ...
 *   virtual-input WIDTH HEIGHT -        (the same steps, one a line, from standard input;
 *                                        "ready" on standard output once the devices exist)
 *
 * WIDTH and HEIGHT are the output's size, in the units of X,Y. The keyboard's keys are the real
 * evdev codes of the layout, so a client that reads key codes (SDL does) sees the same key as
 * the text: a tool that maps each character to a made-up code (wtype) makes SDL see Escape,
 * digits and so on beside the text. The devices are given time to reach the clients first,
 * since events sent before a client has bound its pointer and keyboard are lost. How long a
 * client takes to bind them depends on how busy the machine is, so a test makes the devices
 * before it starts the client and sends the steps on standard input once the client is up: a
 * client that connects to a seat that already has a pointer and a keyboard binds them while it
 * starts. */
#define _GNU_SOURCE
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

enum { BTN_LEFT = 0x110, EVDEV_OFFSET = 8 };

static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* pointer_manager;
static struct zwp_virtual_keyboard_manager_v1* keyboard_manager;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
    (void)data;
    (void)version;
    if (strcmp(interface, wl_seat_interface.name) == 0 && seat == NULL) {
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    } else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        pointer_manager =
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    } else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        keyboard_manager =
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
    }
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

static struct wl_display* display;
static struct zwlr_virtual_pointer_v1* pointer;
static struct zwp_virtual_keyboard_v1* keyboard;
static struct xkb_keymap* keymap;
static uint32_t shift_mask;
static uint32_t control_mask;

static uint32_t now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

static void settle(long ms) {
    wl_display_roundtrip(display);
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&t, NULL);
}

static int fail(const char* what, const char* detail) {
    fprintf(stderr, "virtual-input: %s%s\n", what, detail);
    return 1;
}

/* The evdev code and shift level that give `sym` in the first layout. */
static int find_key(xkb_keysym_t sym, uint32_t* code, int* shifted) {
    for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap); k <= xkb_keymap_max_keycode(keymap);
         ++k) {
        for (int level = 0; level < 2; ++level) {
            const xkb_keysym_t* syms = NULL;
            int n = xkb_keymap_key_get_syms_by_level(keymap, k, 0, (xkb_level_index_t)level, &syms);
            if (n == 1 && syms[0] == sym) {
                *code = k - EVDEV_OFFSET;
                *shifted = level;
                return 1;
            }
        }
    }
    return 0;
}

enum { KEY_LEFTCTRL = 29, KEY_LEFTSHIFT = 42 };

static void key_event(uint32_t code, uint32_t state) {
    zwp_virtual_keyboard_v1_key(keyboard, now_ms(), code, state);
    settle(10);
}

/* As a real keyboard does it: the modifier keys themselves go down and up around the key, each
 * followed by the modifier state, since SDL follows the keys and not the state alone. */
static void press(uint32_t code, uint32_t mods) {
    uint32_t held = 0;
    if (mods & control_mask) {
        key_event(KEY_LEFTCTRL, WL_KEYBOARD_KEY_STATE_PRESSED);
        held |= control_mask;
        zwp_virtual_keyboard_v1_modifiers(keyboard, held, 0, 0, 0);
    }
    if (mods & shift_mask) {
        key_event(KEY_LEFTSHIFT, WL_KEYBOARD_KEY_STATE_PRESSED);
        held |= shift_mask;
        zwp_virtual_keyboard_v1_modifiers(keyboard, held, 0, 0, 0);
    }
    key_event(code, WL_KEYBOARD_KEY_STATE_PRESSED);
    key_event(code, WL_KEYBOARD_KEY_STATE_RELEASED);
    if (mods & shift_mask) {
        key_event(KEY_LEFTSHIFT, WL_KEYBOARD_KEY_STATE_RELEASED);
        held &= ~shift_mask;
        zwp_virtual_keyboard_v1_modifiers(keyboard, held, 0, 0, 0);
    }
    if (mods & control_mask) {
        key_event(KEY_LEFTCTRL, WL_KEYBOARD_KEY_STATE_RELEASED);
        zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
    }
    settle(10);
}

static int type_sym(xkb_keysym_t sym, uint32_t mods, const char* shown) {
    uint32_t code = 0;
    int shifted = 0;
    if (sym == XKB_KEY_NoSymbol || !find_key(sym, &code, &shifted)) {
        return fail("no key for ", shown);
    }
    press(code, mods | (shifted ? shift_mask : 0));
    return 0;
}

static int click(const char* where, unsigned width, unsigned height) {
    unsigned x = 0;
    unsigned y = 0;
    if (sscanf(where, "%u,%u", &x, &y) != 2 || x >= width || y >= height) {
        return fail("bad point ", where);
    }
    zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), x, y, width, height);
    zwlr_virtual_pointer_v1_frame(pointer);
    settle(150);
    zwlr_virtual_pointer_v1_button(pointer, now_ms(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(pointer);
    settle(80);
    zwlr_virtual_pointer_v1_button(pointer, now_ms(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer);
    settle(150);
    return 0;
}

static int upload_keymap(void) {
    struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    struct xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    keymap =
        context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
    if (keymap == NULL) {
        return fail("cannot compile the US keymap", "");
    }
    shift_mask = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    control_mask = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    size_t size = strlen(text) + 1;
    int fd = memfd_create("virtual-input-keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != (ssize_t)size) {
        return fail("cannot pass the keymap", "");
    }
    free(text);
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, (uint32_t)size);
    close(fd);
    return 0;
}

static int run_step(const char* arg, unsigned width, unsigned height) {
    if (strncmp(arg, "click:", 6) == 0) {
        return click(arg + 6, width, height);
    }
    if (strncmp(arg, "type:", 5) == 0) {
        for (const char* c = arg + 5; *c != '\0'; ++c) {
            char shown[2] = {*c, '\0'};
            if (type_sym(xkb_utf32_to_keysym((unsigned char)*c), 0, shown) != 0) {
                return 1;
            }
        }
        return 0;
    }
    if (strncmp(arg, "key:", 4) == 0) {
        const char* name = arg + 4;
        uint32_t mods = 0;
        if (strncmp(name, "ctrl+", 5) == 0) {
            mods = control_mask;
            name += 5;
        }
        return type_sym(xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS), mods, name);
    }
    return fail("unknown step ", arg);
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(
            stderr,
            "usage: virtual-input WIDTH HEIGHT click:X,Y | type:TEXT | key:[ctrl+]KEYSYM ...\n"
            "       virtual-input WIDTH HEIGHT -   (the steps, one a line, on standard input)\n");
        return 2;
    }
    unsigned width = (unsigned)strtoul(argv[1], NULL, 10);
    unsigned height = (unsigned)strtoul(argv[2], NULL, 10);
    display = wl_display_connect(NULL);
    if (display == NULL) {
        return fail("no Wayland display", "");
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (seat == NULL || pointer_manager == NULL || keyboard_manager == NULL) {
        return fail("the compositor offers no virtual pointer or keyboard", "");
    }
    pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointer_manager, seat);
    keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboard_manager, seat);
    if (upload_keymap() != 0) {
        return 1;
    }
    settle(600);

    if (argc == 4 && strcmp(argv[3], "-") == 0) {
        /* The devices are in the seat: a client started from now on finds them. */
        printf("ready\n");
        fflush(stdout);
        char line[4096];
        while (fgets(line, sizeof line, stdin) != NULL) {
            line[strcspn(line, "\n")] = '\0';
            if (line[0] != '\0' && run_step(line, width, height) != 0) {
                return 1;
            }
        }
    } else {
        for (int i = 3; i < argc; ++i) {
            if (run_step(argv[i], width, height) != 0) {
                return 1;
            }
        }
    }
    settle(200);
    zwp_virtual_keyboard_v1_destroy(keyboard);
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(pointer_manager);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
