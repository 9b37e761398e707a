// The library's side of the side-by-side benchmark: RD on the case of
// peer_case.h through the public interface, as a host calls it, in a
// process of its own (the peer runs in another).
#include <cstdio>
#include <vector>

#include "patterna.h"
#include "peer_case.h"

namespace {

bool Start(const PeerCase& c, const ModelParams& p) {
    if (PatternaSetThreads(c.threads) < 1) return false;
    Initialize(p);
    const std::size_t n = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
    std::vector<double> u(n), v(n);
    for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(c.width) +
                                  static_cast<std::size_t>(x);
            u[i] = PeerStart(x, y, 0);
            v[i] = PeerStart(x, y, 1);
        }
    return PatternaWriteFields(u.data(), v.data()) == 0;
}

int Dump(const PeerCase& c, const ModelParams& p) {
    for (int32_t k = 0; k < c.calls; ++k) RD(p);
    const std::size_t n = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
    std::vector<double> u(n), v(n);
    if (PatternaReadFields(u.data(), v.data()) != 0 || !DumpFields(c.dump, u, v)) {
        std::fprintf(stderr, "cannot write %s\n", c.dump.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    PeerCase c;
    if (!ParsePeerCase(&argc, argv, &c)) return 2;
    const ModelParams p = PeerParams(c);
    if (!Start(c, p)) {
        std::fprintf(stderr, "the model could not be set up\n");
        return 1;
    }
    if (!c.dump.empty()) return Dump(c, p);
    const int status = TimeCalls("library", c, p, argc, argv, [&] { RD(p); });
    Delete();
    return status;
}
