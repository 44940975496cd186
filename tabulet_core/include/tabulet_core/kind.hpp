// Value kinds of a TOML document as the tree shows them: every entry falls into one of eleven
// kinds, each with a translated label, a default for new entries and conversions between them.
#pragma once

#include "tomldoc/datetime.hpp"
#include "tomldoc/document.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tabulet_core {

// A one-byte code. The same byte also carries the kind-menu actions and "nothing chosen", so it
// stays a plain integer rather than an enum.
using ValueKind = std::uint8_t;

inline constexpr ValueKind KIND_TEXT = 0;
inline constexpr ValueKind KIND_INTEGER = 1;
inline constexpr ValueKind KIND_FLOAT = 2;
inline constexpr ValueKind KIND_BOOLEAN = 3;
inline constexpr ValueKind KIND_OFFSET_DATE_TIME = 4;
inline constexpr ValueKind KIND_LOCAL_DATE_TIME = 5;
inline constexpr ValueKind KIND_LOCAL_DATE = 6;
inline constexpr ValueKind KIND_LOCAL_TIME = 7;
inline constexpr ValueKind KIND_ARRAY = 8;
inline constexpr ValueKind KIND_INLINE_TABLE = 9;
inline constexpr ValueKind KIND_TABLE = 10;

// Kind-menu choices that are not kinds, and the empty choice.
inline constexpr ValueKind CHOICE_ADD_COMMENT_ABOVE = 11;
inline constexpr ValueKind CHOICE_ADD_COMMENT_BESIDE = 12;
inline constexpr ValueKind NO_KIND = 255;

// What a standard table may receive (every kind) and what only holds values (no "table").
inline constexpr std::array<ValueKind, 11> TABLE_KINDS = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
inline constexpr std::array<ValueKind, 10> VALUE_KINDS = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// The translated label ("text", "integer", ...); codes outside 0..10 get the label of "text".
std::string_view kind_label(ValueKind kind);

// The kind a value has by its TOML type; date-times by the parts they carry.
ValueKind kind_of(const tomldoc::Value& value);
ValueKind kind_of(const tomldoc::DateTime& value);

// A new item holding the kind's default, without spelling or decor; KIND_TABLE gives an empty
// table. Codes outside 0..10 give the default text.
tomldoc::Item default_item(ValueKind kind);

// The same for the value kinds 0..9; nothing for KIND_TABLE (a table is not a value) or any
// other code.
std::optional<tomldoc::Value> default_value(ValueKind kind);

// The value retyped to `kind`, or nothing when that conversion does not exist. A value already
// of that kind comes back as an unchanged copy; other results carry no spelling or decor.
std::optional<tomldoc::Value> convert_to_kind(const tomldoc::Value& value, ValueKind kind);

// Reads what was typed into a date-time field: trimmed, and a one-digit hour before the first
// ":" repaired ("7:30:00" reads as 07:30:00). Nothing when it still does not read.
std::optional<tomldoc::DateTime> parse_date_time_entry(std::string_view text);

} // namespace tabulet_core
