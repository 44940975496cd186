// The ordering of two scalar values, on borrowed views so that a query's literals can be
// compared with Tabulet values without copying either side.
#pragma once

#include "query/value.hpp"

namespace query::detail {

struct View {
    TypeClass type_class = TypeClass::Table;
    const std::string* text = nullptr;
    std::int64_t integer = 0;
    double number = 0;
    bool boolean = false;
    const tomldoc::DateTime* date_time = nullptr;
};

// Fills `view` from a scalar alternative: the overloads std::visit picks from for a Tabulet
// value and for a query literal alike.
struct ScalarView {
    View& view;
    void operator()(const std::string& text) const;
    void operator()(std::int64_t integer) const;
    void operator()(double number) const;
    void operator()(bool boolean) const;
    void operator()(const tomldoc::DateTime& date_time) const;
};

// Precondition: `value` is not `Absent`.
View view_of(const CellValue& value);
Ordering compare_views(const View& left, const View& right);

} // namespace query::detail
