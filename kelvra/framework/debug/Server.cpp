/*
 * Keeps registered diagnostic values and streams them to one monitoring client at a time. Run
 * accepts a client and Handshake offers it the whole registry; then two threads share the
 * connection: Stream sends the records it takes off queue_, while a ClientUpdater reads commands
 * and queues a record for each value request it can meet. Closing the socket and the queue ends
 * their waits. lock_ serialises Start and Stop; clientMutex_ guards client_ and stopping_, so that
 * Stop can break a connection from another thread.
 */
#include "framework/debug/Server.h"

#include <cstdlib>
#include <cstring>

#include "framework/os/Clock.h"
#include "framework/os/Sleep.h"
#include "framework/os/WaitObject.h"

namespace qd::debug {

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;

// Stores a value's bytes lowest first and fills the rest with zeros: the float 1.5, 0x3FC00000,
// becomes 00 00 c0 3f 00 00 00 00.
template <class T>
void PutValue(std::array<std::uint8_t, 8>& out, T v) {
  static_assert(sizeof(T) <= 8);
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof v);  // little-endian host
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::uint32_t LE32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Registered getters travel as void*; the detour through an integer turns one back into a function
// pointer. F must match the function's real signature.
template <class F>
F Getter(void* value) {
  return reinterpret_cast<F>(reinterpret_cast<std::uintptr_t>(value));
}

}  // namespace

// Reads the client's commands while the server's thread sends records.
class Server::ClientUpdater : public os::Thread::Runnable {
 public:
  ClientUpdater(os::Socket* client, Server* server) : client_(client), server_(server) {}

  int Run() override {
    for (;;) {
      unsigned char command[8];
      if (client_->ReceiveAll(command, 8, os::Socket::kNoTimeout) < 8) {
        EndConnection();  // the client is gone
        return 0;
      }
      const std::uint32_t id = LE32(command + 4);
      switch (LE32(command)) {
        case 0:
          server_->logFilter_.SetEnabled(id, true);
          break;
        case 1:
          server_->logFilter_.SetEnabled(id, false);
          break;
        case 2:
          server_->logFilter_.SetSecondFlag(id, true);
          break;
        case 3:
          server_->logFilter_.SetSecondFlag(id, false);
          break;
        case 4:
          EndConnection();
          return 0;
        case 5:
          server_->SendValue(id);
          break;
        default:
          break;
      }
    }
  }

 private:
  // Both closes are needed: the queue's wakes Stream from Pop, the socket's ends a transfer it may
  // be blocked in.
  void EndConnection() {
    server_->queue_.Close(true);
    client_->Close();
  }

  os::Socket* client_;
  Server* server_;
};

Server::Server() : logFilter_(registry_) {}

Server::~Server() { Stop(); }

Server& Server::Get() {
  // The exit handler calls Get only at exit, when this pointer is already set; a plain pointer has
  // no destructor, so later calls still work.
  static Server* server = [] {
    auto* made = new Server;
    // A server someone started ends with the process; the object stays,
    // since values may still be registered or read during exit.
    std::atexit([] { Get().Stop(); });
    return made;
  }();
  return *server;
}

std::uint32_t Server::Register(const char* path, std::int32_t type, void* value) {
  return Get().RegisterValue(path, type, value);
}

void Server::Push(std::uint32_t kind, std::uint32_t id, const std::string& name, std::uint32_t groupId,
                  std::int32_t type) {
  auto* item = new WorkItem;
  item->kind = kind;
  item->id = id;
  item->name = name;
  item->nameLength = static_cast<std::uint16_t>(name.size());
  if (kind == 4) PutValue(item->value, groupId);
  item->timeOrType = kind == 4 ? type : 0;
  item->threadId = os::CurrentThreadId();
  // The count starts at 0, so this reference keeps the record alive across Push; by then the
  // sender may already have finished with it.
  item->AddRef();
  queue_.Push(item);
  item->Release();
}

std::uint32_t Server::RegisterValue(const char* path, std::int32_t type, void* value) {
  if (path == nullptr) return 0;
  // The first slash splits the path, so "a/b/c" is item "b/c" of group "a".
  const char* slash = std::strchr(path, '/');
  if (slash == nullptr) return 0;
  const std::string groupName(path, slash);
  const auto [groupId, newGroup] = registry_.AddGroup(groupName);
  if (groupId == 0) return 0;
  if (newGroup && connected_) Push(3, groupId, groupName, 0, 0);
  int status = 0;
  const std::string itemName(slash + 1);
  const std::uint32_t itemId = registry_.AddItem(groupId, itemName, type, value, &status);
  // Re-registering an existing item gives status 0: its type and address change, but the client
  // gets no new record.
  if (status == 1 && connected_) Push(4, itemId, itemName, groupId, type);
  return itemId;
}

std::int32_t Server::SendValue(std::uint32_t itemId) {
  const Registry::Item* record = logFilter_.Lookup(itemId);
  if (record == nullptr) return 1;
  void* value = record->value;
  if (value == nullptr) return -2;
  auto* item = new WorkItem;
  switch (record->type) {
    case kUInt32:
      item->kind = 5;
      PutValue(item->value, *static_cast<const std::uint32_t*>(value));
      break;
    case kUInt64:
      item->kind = 6;
      PutValue(item->value, *static_cast<const std::uint64_t*>(value));
      break;
    case kFloat:
    case kFloatAlternate:
      item->kind = record->type == kFloat ? 8 : 10;
      PutValue(item->value, *static_cast<const float*>(value));
      break;
    case kDouble:
    case kDoubleAlternate:
      item->kind = record->type == kDouble ? 7 : 9;
      PutValue(item->value, *static_cast<const double*>(value));
      break;
    case kFloatPair:
      item->kind = 11;
      PutValue(item->value, static_cast<const float*>(value)[0]);
      // PutValue has filled bytes 0 to 3 and zeroed the rest; the second float goes into bytes 4
      // to 7.
      std::memcpy(item->value.data() + 4, static_cast<const float*>(value) + 1, 4);
      break;
    case kUInt32Getter:
      item->kind = 5;
      PutValue(item->value, Getter<std::uint32_t (*)()>(value)());
      break;
    case kUInt64Getter:
      item->kind = 6;
      PutValue(item->value, Getter<std::uint64_t (*)()>(value)());
      break;
    case kFloatGetter:
    case kFloatGetterAlternate:
      item->kind = record->type == kFloatGetter ? 8 : 10;
      PutValue(item->value, Getter<float (*)()>(value)());
      break;
    case kDoubleGetter:
    case kDoubleGetterAlternate:
      item->kind = record->type == kDoubleGetter ? 7 : 9;
      PutValue(item->value, Getter<double (*)()>(value)());
      break;
    case kFloatPairGetter: {
      float first = 0.0f, second = 0.0f;
      Getter<void (*)(float*, float*)>(value)(&first, &second);
      item->kind = 11;
      PutValue(item->value, first);
      std::memcpy(item->value.data() + 4, &second, 4);
      break;
    }
    default:
      delete item;
      return -1;
  }
  item->id = itemId;
  item->timeOrType = os::GetMicroseconds();
  item->AddRef();
  const std::int32_t pushed = queue_.Push(item);
  item->Release();
  return pushed == 0 ? 0 : 1;
}

bool Server::SendRecord(os::Socket* client, const ServerWorkItemHeader& header, const std::string& name) {
  const auto bytes = header.Serialize();
  // Header first, then name. Send may take only part of the bytes, so each block is continued from
  // where it stopped; an empty name sends nothing.
  for (const auto& [data, size] : {std::pair<const void*, std::size_t>{bytes.data(), bytes.size()},
                                   std::pair<const void*, std::size_t>{name.data(), name.size()}}) {
    for (std::size_t sent = 0; sent < size;) {
      const std::int32_t n =
          client->Send(static_cast<const char*>(data) + sent, static_cast<std::int32_t>(size - sent));
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
  }
  return true;
}

// Offers each group followed by its items, in id order, and waits for the answer to one record
// before sending the next. Gives up at the first failed send or short answer.
bool Server::Handshake(os::Socket* client) {
  // Nothing is registered meanwhile, so the client sees one consistent list.
  os::CriticalSectionLock hold(registry_.lock());
  const std::uint32_t thread = os::CurrentThreadId();
  auto offer = [&](std::uint32_t kind, std::uint32_t id, const std::string& name, std::uint32_t groupId,
                   std::int32_t type) {
    ServerWorkItemHeader header;
    header.kind = kind;
    header.id = id;
    header.nameLength = static_cast<std::uint16_t>(name.size());
    if (kind == 4) PutValue(header.value, groupId);
    header.timeOrType = kind == 4 ? type : 0;
    header.threadId = thread;
    unsigned char answer[8];
    if (!SendRecord(client, header, name) || client->ReceiveAll(answer, 8, os::Socket::kNoTimeout) != 8) {
      return false;
    }
    registry_.SetClientId(id, LE32(answer + 4));
    // Here 0 in the first word means enable. For id 0x201 and the answer {0, 1513}, the item is
    // enabled and 1513 kept as its client id.
    logFilter_.SetEnabled(id, LE32(answer) == 0);
    return true;
  };
  for (const auto& [groupId, group] : registry_.groups()) {
    if (!offer(3, groupId, group.name, 0, 0)) return false;
    for (const auto& [itemId, item] : group.items) {
      if (!offer(4, itemId, item.name, groupId, item.type)) return false;
    }
  }
  return true;
}

void Server::Stream(os::Socket* client) {
  for (;;) {
    WorkItem* item = nullptr;
    if (queue_.Pop(&item, os::kInfinite) < 0) return;
    bool ok = SendRecord(client, *item, item->name);
    if (ok && (item->kind == 3 || item->kind == 4)) {
      char enabled = 0;
      const std::int32_t n = client->Receive(&enabled, 1, os::Socket::kNoTimeout);
      if (n == 1) logFilter_.SetEnabled(item->id, enabled != 0);
      if (n < 0) ok = false;
    }
    // Pop handed over a reference; it is dropped before the failure check, so a record that could
    // not be sent is let go too.
    item->Release();
    if (!ok) return;
  }
}

int Server::Run() {
  for (;;) {
    os::Socket* client = listening_->ListenAndAccept(nullptr, nullptr);
    if (client == nullptr) return 0;
    {
      qd::os::CriticalSectionLock hold(clientMutex_);
      client_ = client;
      // Stop may have run between the accept and this lock and found no client_ to close; closing
      // the socket here makes the handshake fail instead of waiting.
      if (stopping_) client->Close();
    }
    connected_ = true;
    ClientUpdater* updater = nullptr;
    os::Thread* reader = nullptr;
    if (Handshake(client)) {
      bool stream = false;
      {
        // Reopen undoes the previous connection's Close. Checking stopping_ under the mutex Stop
        // uses keeps it from reopening a queue that Stop has just closed.
        qd::os::CriticalSectionLock hold(clientMutex_);
        if (!stopping_) {
          queue_.Reopen();
          stream = true;
        }
      }
      if (stream) {
        updater = new ClientUpdater(client, this);
        reader = os::Thread::Create(updater, "debug client updater");
        if (reader != nullptr && reader->Start() >= 0) {
          reader->SetPriority(1);
          Stream(client);
        }
      }
    }
    connected_ = false;
    client->Close();  // ends the reader's wait
    if (reader != nullptr) {
      // The reader uses the updater and the socket until its Run returns, so neither may be
      // deleted before this wait ends.
      reader->Wait(os::kInfinite);
      reader->Release();
    }
    delete updater;
    {
      qd::os::CriticalSectionLock hold(clientMutex_);
      // Cleared under the mutex before the delete, so Stop cannot close a socket that is gone.
      client_ = nullptr;
    }
    delete client;
    // Records left over were meant for this client and must not reach the next one.
    queue_.Clear();
  }
}

std::uint16_t Server::Start(std::uint16_t port) {
  os::CriticalSectionLock hold(lock_);
  if (thread_ != nullptr) return listening_->LocalPort();
  listening_.reset(os::Socket::Create(1));
  if (!listening_ || listening_->Bind(port, kLoopback) < 0 || listening_->Listen(5) < 0) {
    listening_.reset();
    return 0;
  }
  {
    qd::os::CriticalSectionLock guard(clientMutex_);
    stopping_ = false;
  }
  thread_ = os::Thread::Create(this, "debug server");
  if (thread_ == nullptr || thread_->Start() < 0) {
    if (thread_ != nullptr) thread_->Release();
    thread_ = nullptr;
    listening_.reset();
    return 0;
  }
  return listening_->LocalPort();
}

void Server::Stop() {
  os::CriticalSectionLock hold(lock_);
  // Makes Stop repeatable: the destructor or the exit handler may follow an explicit call.
  if (thread_ == nullptr) return;
  listening_->Close();
  {
    // The mutex is released before the wait below, because Run needs it to clear client_; holding
    // it would block both threads.
    qd::os::CriticalSectionLock guard(clientMutex_);
    stopping_ = true;
    queue_.Close(true);
    if (client_ != nullptr) client_->Close();
  }
  thread_->SetPriority(3);
  thread_->Wait(os::kInfinite);
  thread_->Release();
  thread_ = nullptr;
  listening_.reset();
}

}  // namespace qd::debug
