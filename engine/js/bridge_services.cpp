#include "engine/js/bridge_services.h"

#include <mutex>

namespace zrv::js {

namespace {

std::mutex s_lock;

template <typename T> std::shared_ptr<T>& slot()
{
    static std::shared_ptr<T> installed;
    return installed;
}

template <typename T> std::shared_ptr<T> get_or_stand_in()
{
    std::lock_guard lock(s_lock);
    auto& s = slot<T>();
    if (!s) s = std::make_shared<T>();
    return s;
}

template <typename T> void install(std::shared_ptr<T> service)
{
    std::lock_guard lock(s_lock);
    slot<T>() = std::move(service);
}

} // namespace

uint64_t NetworkService::new_owner()
{
    static std::atomic<uint64_t> s_next { 1 };
    return s_next.fetch_add(1);
}

std::shared_ptr<NetworkService> network_service()
{
    return get_or_stand_in<NetworkService>();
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
