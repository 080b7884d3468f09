#include "net/impl/libuv_tcp_client_impl.h"

#include <cassert>
#include <utility>

namespace qv {

namespace {

template <class Handler, class... Args>
void report(const Handler& handler, Args&&... args) {
    if (handler) handler(std::forward<Args>(args)...);
}

}  // namespace

// One libuv TCP handle and what the client knows about it.
struct ClientImpl::Socket {
    explicit Socket(ClientImpl* o) : owner(o) {}
    uv_tcp_t handle{};
    ClientImpl* owner;
    bool reportClose = true;  // false once released by a later connect or by teardown

    uv_handle_t* asHandle() { return reinterpret_cast<uv_handle_t*>(&handle); }
    uv_stream_t* asStream() { return reinterpret_cast<uv_stream_t*>(&handle); }
};

// One write in flight; keeps the payload alive until the write completes.
struct ClientImpl::WriteRequest {
    WriteRequest(ClientImpl* o, ByteBuffer p) : owner(o), payload(std::move(p)) { req.data = this; }
    uv_write_t req{};
    ClientImpl* owner;
    ByteBuffer payload;
};

ClientImpl::ClientImpl() { loop_.start(); }

ClientImpl::~ClientImpl() {
    // Runs after every task posted so far and before the loop stops.
    loop_.post([this] {
        shuttingDown_ = true;
        handleConnect = nullptr;
        handleClose = nullptr;
        handleWrite = nullptr;
        handleRead = nullptr;
        ReleaseInLoop();
    });
    loop_.stop();
}

template <class InLoop>
void ClientImpl::RunInOrder(InLoop inLoop, bool isConnect) {
    // Only the loop thread lowers the count, as a posted call starts: 0 seen
    // there means that every call posted before this one has started.
    if (loop_.isInLoopThread() && queuedCalls_.load() == 0) {
        inLoop();
        return;
    }
    queuedCalls_.fetch_add(1);
    if (isConnect) queuedConnects_.fetch_add(1);
    loop_.post([this, inLoop = std::move(inLoop), isConnect]() mutable {
        queuedCalls_.fetch_sub(1);
        if (isConnect) queuedConnects_.fetch_sub(1);
        inLoop();
    });
}

void ClientImpl::Connect(const std::string& host, int port) {
    assert(handleConnect);
    assert(handleClose);
    assert(handleWrite);
    assert(handleRead);
    RunInOrder([this, host, port] { ConnectInLoop(host, port); }, true);
}

bool ClientImpl::Stale(const Socket* socket) const { return socket != socket_ || ConnectQueued(); }

bool ClientImpl::ConnectQueued() const { return queuedConnects_.load() > 0; }

void ClientImpl::Close() {
    RunInOrder([this] { CloseInLoop(); }, false);
}

void ClientImpl::Send(ByteBuffer buffer) {
    RunInOrder([this, buffer = std::move(buffer)] { SendInLoop(buffer); }, false);
}

void ClientImpl::ConnectInLoop(const std::string& host, int port) {
    if (shuttingDown_) return;
    ReleaseInLoop();

    auto* socket = new Socket(this);
    uv_tcp_init(loop_.loop(), &socket->handle);
    socket->handle.data = socket;
    socket_ = socket;

    peer_ = sockaddr_in();
    if (uv_ip4_addr(host.c_str(), port, &peer_) != 0) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        hints.ai_flags = 0;
        uv_getaddrinfo_t resolver{};
        // Without a callback the resolution runs synchronously, here.
        int resolved = uv_getaddrinfo(loop_.loop(), &resolver, nullptr, host.c_str(), nullptr, &hints);
        if (resolved == 0 && resolver.addrinfo == nullptr) resolved = UV_EAI_NONAME;
        if (resolved != 0) {
            report(handleConnect, MakeError(kStatusNotResolved, resolved));
            return;
        }
        char name[22] = {};
        uv_ip4_name(reinterpret_cast<const sockaddr_in*>(resolver.addrinfo->ai_addr), name, sizeof name);
        uv_ip4_addr(name, port, &peer_);
        uv_freeaddrinfo(resolver.addrinfo);
    }

    auto* req = new uv_connect_t();
    req->data = this;
    const int started =
        uv_tcp_connect(req, &socket->handle, reinterpret_cast<const sockaddr*>(&peer_), &ClientImpl::onConnect);
    if (started != 0) {
        delete req;
        report(handleConnect, MakeError(kStatusConnectNotStarted, started));
    }
}

void ClientImpl::onConnect(uv_connect_t* req, int status) {
    auto* self = static_cast<ClientImpl*>(req->data);
    assert(self);
    auto* socket = static_cast<Socket*>(req->handle->data);
    delete req;
    // An attempt that a later connect (or teardown) replaces reports nothing.
    if (self->Stale(socket)) return;
    if (status < 0) {
        report(self->handleConnect, MakeError(kStatusConnectFailed, status));
        return;
    }
    report(self->handleConnect, MakeOk());
    // The handler may have closed or replaced the socket.
    if (socket != self->socket_ || uv_is_closing(socket->asHandle())) return;
    uv_tcp_nodelay(&socket->handle, 1);
    uv_read_start(socket->asStream(), &ClientImpl::onAlloc, &ClientImpl::onRead);
}

void ClientImpl::onAlloc(uv_handle_t* handle, size_t suggested, uv_buf_t* buf) {
    std::vector<char>& block = static_cast<Socket*>(handle->data)->owner->readBlock_;
    if (block.size() < suggested) block.resize(suggested);
    buf->base = block.data();
    buf->len = block.size();
}

void ClientImpl::onRead(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf) {
    auto* socket = static_cast<Socket*>(stream->data);
    ClientImpl* self = socket->owner;
    assert(stream == socket->asStream());
    if (!self->Stale(socket)) {
        if (nread > 0) {
            report(self->handleRead, MakeOk(), MakeBuffer(buf->base, static_cast<int>(nread)));
        } else if (nread == UV_EOF) {
            auto* req = new uv_shutdown_t();
            req->data = self;
            const int started = uv_shutdown(req, stream, &ClientImpl::onShutdown);
            if (started != 0) {
                // No shutdown callback will come: report the end of the stream now.
                delete req;
                report(self->handleRead, MakeError(kStatusEndOfStream, UV_EOF), MakeBuffer());
            }
        } else if (nread < 0) {
            report(self->handleRead, MakeError(kStatusReadError, static_cast<int>(nread)), MakeBuffer());
        }
    }
    // buf->base is the client's read block: it is kept for the next read.
}

void ClientImpl::onShutdown(uv_shutdown_t* req, int /*status*/) {
    auto* self = static_cast<ClientImpl*>(req->data);
    assert(self);
    auto* socket = static_cast<Socket*>(req->handle->data);
    delete req;
    if (self->Stale(socket)) return;
    // The outcome of the shutdown itself does not change the report.
    report(self->handleRead, MakeError(kStatusEndOfStream, UV_EOF), MakeBuffer());
}

void ClientImpl::CloseInLoop() {
    Socket* socket = socket_;
    if (socket == nullptr) {
        // Nothing is open (never connected, or the close already completed):
        // the close is complete at once.
        report(handleClose, MakeOk());
        return;
    }
    if (uv_is_active(socket->asHandle())) uv_read_stop(socket->asStream());
    // A close while another is under way adds nothing: one report covers both.
    if (!uv_is_closing(socket->asHandle())) uv_close(socket->asHandle(), &ClientImpl::onClose);
}

void ClientImpl::ReleaseInLoop() {
    Socket* socket = socket_;
    if (socket == nullptr) return;
    socket_ = nullptr;
    socket->reportClose = false;
    if (uv_is_active(socket->asHandle())) uv_read_stop(socket->asStream());
    if (!uv_is_closing(socket->asHandle())) uv_close(socket->asHandle(), &ClientImpl::onClose);
}

void ClientImpl::onClose(uv_handle_t* handle) {
    auto* socket = static_cast<Socket*>(handle->data);
    ClientImpl* self = socket->owner;
    assert(handle == socket->asHandle());
    const bool reportIt = socket->reportClose && !self->Stale(socket);
    if (socket == self->socket_) self->socket_ = nullptr;
    delete socket;
    if (reportIt) report(self->handleClose, MakeOk());
}

void ClientImpl::SendInLoop(ByteBuffer buffer) {
    Socket* socket = socket_;
    if (socket == nullptr || uv_is_closing(socket->asHandle())) {
        report(handleWrite, MakeError(kStatusWriteNotStarted, UV_EBADF));
        return;
    }
    if (!buffer) buffer = MakeBuffer();
    auto* write = new WriteRequest(this, std::move(buffer));
    uv_buf_t out = uv_buf_init(write->payload->data(), static_cast<unsigned int>(write->payload->size()));
    const int started = uv_write(&write->req, socket->asStream(), &out, 1, &ClientImpl::onWrite);
    if (started != 0) {
        report(handleWrite, MakeError(kStatusWriteNotStarted, started));
        delete write;
    }
}

void ClientImpl::onWrite(uv_write_t* req, int status) {
    auto* write = static_cast<WriteRequest*>(req->data);
    ClientImpl* self = write->owner;
    assert(self);
    auto* socket = static_cast<Socket*>(req->handle->data);
    if (!self->Stale(socket)) {
        report(self->handleWrite, status != 0 ? MakeError(kStatusWriteFailed, status) : MakeOk());
    }
    delete write;
}

}  // namespace qv
