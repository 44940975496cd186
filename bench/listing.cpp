// The time a folder walk spends on one folder's listing: reading every entry, fixing their order
// and taking them all, as the walk does before and while it visits them. Prints the median of
// ROUNDS in seconds and the number of entries.
#include "query/listing.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: listing-time FOLDER [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<double> seconds;
    std::size_t entries = 0;
    std::size_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        auto listing = query::list_folder(argv[1]);
        if (!listing) {
            std::fprintf(stderr, "listing-time: %s\n", listing.error().message().c_str());
            return 1;
        }
        entries = listing->size();
        bytes = 0;
        while (!listing->empty()) {
            bytes += listing->take().name.size();
        }
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%.3f s for %zu entries (%zu bytes of names), median of %d\n",
                seconds[seconds.size() / 2], entries, bytes, rounds);
    return 0;
}
