// Right-to-left text for display: the display form of a text is its characters in the order the
// Unicode bidirectional algorithm puts them on screen (GNU FriBidi), with mirrored brackets and
// Arabic letters shaped to their joined presentation forms, so that Dear ImGui, which draws
// from left to right one character at a time, shows Hebrew and Arabic as they are read.
//
// Only text that is displayed takes this form: labels, table cells, notices, read-only values.
// A text that is edited, copied or compared keeps its logical order; the widgets record and
// hand back the logical text. Each line ("\n" ends one) is its own paragraph, its direction set
// by its first strong character (left to right when there is none).
#pragma once

#include <string>
#include <string_view>

namespace gui {

struct BidiLayout {
    std::string visual;         // the display form, UTF-8
    bool right_to_left = false; // the first line's paragraph direction
};

// True when `text` has a character that can change its display form: a right-to-left letter
// (Hebrew, Arabic, Syriac, …) or a right-to-left embedding, override or isolate. Text without
// one is shown as it is. Cheap for ASCII (one pass over the bytes).
bool needs_bidi_layout(std::string_view text);

// How a paragraph's direction is chosen: by its first strong character (left to right when it
// has none), or given, as for a line of a paragraph wrapped into several lines.
enum class BaseDirection { FirstStrong, LeftToRight, RightToLeft };

// True when the first line of `paragraph` goes right to left by its first strong character.
bool first_strong_is_right_to_left(std::string_view paragraph);

// The display form of `logical`, computed afresh. Bytes that are not UTF-8 become U+FFFD.
BidiLayout bidi_layout(std::string_view logical, BaseDirection base = BaseDirection::FirstStrong);

// What a widget draws for `logical`.
struct DisplayForm {
    std::string_view text;      // `logical` itself, or its cached display form
    bool right_to_left = false; // draw it against the right edge of its cell
};

// The display form of `logical`, from a cache of the window's thread keyed by the text, so that
// a table of many right-to-left rows lays each text out once and not in every frame. The view
// is valid until the next call on the same thread.
DisplayForm display_form(std::string_view logical, BaseDirection base = BaseDirection::FirstStrong);

} // namespace gui
