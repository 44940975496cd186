// Descriptors for a scan: the process's limit raised once at start, and what the walk and the
// readers do when the limit is reached. A scan holds a descriptor for each folder it keeps open
// and one for each container being read; running out is a wait for one of those to be given
// back, never a reason to skip a container.
#pragma once

#include <cstddef>
#include <system_error>

namespace query {

// Raises the soft limit on open descriptors to the hard one (a program calls it once at
// start). False when the limit could not be read or changed; the scan then works within the
// soft limit it has.
bool raise_descriptor_limit();

// The descriptors still to be had under the soft limit: the limit less those open now.
std::size_t descriptor_room();

// The waiting of one open that failed for want of a descriptor (EMFILE, ENFILE).
class DescriptorWait {
  public:
    // True when `error` is the want of a descriptor and one may be to be had now: a descriptor of
    // a scan was given back, or a short wait passed while others were still being given back.
    // False for any other error, and once nothing was given back for a while (the descriptors
    // are held by what does not give them back, such as the caller's own folders).
    bool again(std::error_code error);
    bool again(int error) { return again(std::error_code(error, std::system_category())); }

  private:
    unsigned long seen_ = 0;
    bool started_ = false;
    unsigned idle_ = 0; // waits in a row in which nothing was given back
};

// A descriptor of a scan was closed: wakes the opens that wait for one.
void descriptor_given_back();

} // namespace query
