// What an opened container says of its content member: its size and whether this build can
// decode it.
#include "qbox/container.hpp"

namespace qbox {

std::uint64_t content_size(const Container& container) {
    return container.content_index ? container.members[*container.content_index].size : 0;
}

std::optional<ReadProblem> content_problem(const Container& container) {
    if (!container.content_index) {
        return ReadProblem{ReadProblem::UnsupportedVersion{container.version}};
    }
    const MemberInfo& member = container.members[*container.content_index];
    if (member.encrypted) {
        return ReadProblem{ReadProblem::Encrypted{}};
    }
    if (member.unsupported_method) {
        return ReadProblem{ReadProblem::CompressionMethod{*member.unsupported_method}};
    }
    return std::nullopt;
}

} // namespace qbox
