#include "engine/js/bridge_services.h"

#include <mutex>
#include <unordered_map>

namespace zrv::js {

namespace {

std::mutex s_services_lock;

template <typename T> std::shared_ptr<T>& slot()
{
    static std::shared_ptr<T> installed;
    return installed;
}

template <typename T, typename StandIn = T> std::shared_ptr<T> get_or_stand_in()
{
    std::lock_guard lock(s_services_lock);
    auto& s = slot<T>();
    if (!s) s = std::make_shared<StandIn>();
    return s;
}

// Until the engine has its network, every job fails on the next frame, as a job that could
// not connect would: the program's fail and complete callbacks run on a later turn, never
// inside the call that started the job. Nothing is sent anywhere. Several engine threads may
// share it, so the queue is locked.
class NetworkStandIn final : public NetworkService {
public:
    void submit(uint64_t owner, HttpJob job) override
    {
        HttpCompletion failed;
        failed.id = job.id;
        failed.error = std::string(job_api(job.kind)) + ":fail " + kNoNetworkReason;
        std::lock_guard lock(m_lock);
        m_failed[owner].push_back(std::move(failed));
    }
    std::vector<HttpCompletion> take_completed(uint64_t owner) override
    {
        std::lock_guard lock(m_lock);
        auto it = m_failed.find(owner);
        if (it == m_failed.end()) return {};
        std::vector<HttpCompletion> out = std::move(it->second);
        m_failed.erase(it);
        return out;
    }
    bool has_pending(uint64_t owner) override
    {
        std::lock_guard lock(m_lock);
        return m_failed.contains(owner);
    }
    void forget_owner(uint64_t owner) override
    {
        std::lock_guard lock(m_lock);
        m_failed.erase(owner);
    }

private:
    std::mutex m_lock;
    std::unordered_map<uint64_t, std::vector<HttpCompletion>> m_failed;
};

template <typename T> void install(std::shared_ptr<T> service)
{
    std::lock_guard lock(s_services_lock);
    slot<T>() = std::move(service);
}

} // namespace

const char* job_api(HttpJob::Kind kind)
{
    switch (kind) {
    case HttpJob::Kind::Download:
        return "downloadFile";
    case HttpJob::Kind::Upload:
        return "uploadFile";
    case HttpJob::Kind::Request:
        break;
    }
    return "request";
}

uint64_t NetworkService::new_owner()
{
    static std::atomic<uint64_t> s_next { 1 };
    return s_next.fetch_add(1);
}

bool is_network_stand_in(const NetworkService& service)
{
    return dynamic_cast<const NetworkStandIn*>(&service) != nullptr;
}

std::shared_ptr<NetworkService> network_service()
{
    return get_or_stand_in<NetworkService, NetworkStandIn>();
}
std::shared_ptr<SocketService> socket_service()
{
    return get_or_stand_in<SocketService>();
}
std::shared_ptr<AudioService> audio_service()
{
    return get_or_stand_in<AudioService>();
}
std::shared_ptr<CanvasService> canvas_service()
{
    return get_or_stand_in<CanvasService>();
}
std::shared_ptr<FileService> file_service()
{
    return get_or_stand_in<FileService>();
}

void set_network_service(std::shared_ptr<NetworkService> service)
{
    install(std::move(service));
}
void set_socket_service(std::shared_ptr<SocketService> service)
{
    install(std::move(service));
}
void set_audio_service(std::shared_ptr<AudioService> service)
{
    install(std::move(service));
}
void set_canvas_service(std::shared_ptr<CanvasService> service)
{
    install(std::move(service));
}
void set_file_service(std::shared_ptr<FileService> service)
{
    install(std::move(service));
}

std::atomic<bool>& net_dirty()
{
    static std::atomic<bool> s_dirty { false };
    return s_dirty;
}

} // namespace zrv::js
