// The host in use.
#include "platform/host_link.hpp"

namespace platform {
namespace {

class NullHost final : public HostLink {
public:
    void pump_keys(bool waiting) override {
        // No key can ever arrive here, so a blocking wait would never end; leaving with status 0
        // takes its place.
        if (waiting) throw ExitRequest{0};
    }
};

NullHost g_null_host;
HostLink* g_host = &g_null_host;

}  // namespace

HostLink& host() { return *g_host; }
void set_host(HostLink* link) { g_host = link ? link : &g_null_host; }

}  // namespace platform
