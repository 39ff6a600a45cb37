// The named pipes of the machine: names, instances and the two ends of each
// connection. Pure bookkeeping: a connect or a wait for an instance ends by
// completing its waiter (now or when a client or an instance arrives), and
// the service sends what TakeCompletions returns. Nothing here blocks, so the
// daemon's loop never waits for a pipe. The data moves in the instances'
// shared rings (PipeRings), which mirror the states kept here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <machine/Tokens.h>

#include "ObjectManager.h"

namespace machine {

// Where an answer goes: a request on a channel.
struct PipeWaiter {
  int fd;
  uint16_t op;
  uint32_t sequence;
};

struct PipeCompletion {
  PipeWaiter to;
  uint32_t error;
};

// What the shared rings of an instance mirror (PipeRings): its state and
// the rights and read modes of its two ends.
struct PipeEndView {
  bool open = false;
  bool canRead = false;
  bool canWrite = false;
  bool messageRead = false;
  bool nowait = false;
  bool overlapped = false;
};
struct PipeInstanceView {
  const void *id;
  uint32_t state;      // PipeRingState
  const void *client;  // which client end is attached (null: none)
  PipeEndView server, clientEnd;
  uint32_t quotaToServer, quotaToClient;
  bool messageType;
};

struct PipeParams {
  uint32_t openMode;
  uint32_t pipeMode;
  uint32_t maxInstances;
  uint32_t outBufferSize;
  uint32_t inBufferSize;
  uint32_t defaultTimeout = 0;  // for WaitNamedPipeW's NMPWAIT_USE_DEFAULT_WAIT
};

class NamedPipes {
 public:
  explicit NamedPipes(FlightRecorder &recorder) : recorder_(recorder) {}
  ~NamedPipes();

  // The server end of a new instance, or an error (the object is not used).
  // The first instance gives the pipe its DACL: `acl` (a checked ACL), or
  // without one the default for the creator's token.
  uint32_t CreateInstance(const std::u16string &name, const PipeParams &params, std::vector<uint8_t> acl,
                          const UserToken &creator, Object *object);
  // The client end, connected to the first listening instance, when the
  // pipe's DACL grants the caller's token the access asked for.
  uint32_t OpenClient(const std::u16string &name, uint32_t access, uint32_t qualityOfService, bool overlapped,
                      const UserToken &caller,
                      Object *object);

  // Waits for a client unless noWait (or the end's PIPE_NOWAIT) asks for
  // ERROR_PIPE_LISTENING instead.
  void Connect(const Object *object, const PipeWaiter &to, bool noWait);
  void WaitNamed(const std::u16string &name, const PipeWaiter &to);
  // The pipe's default wait in milliseconds (its first instance's; 0 there
  // means 50).
  uint32_t DefaultTimeout(const std::u16string &name, uint32_t &milliseconds) const;
  uint32_t Disconnect(const Object *object);
  uint32_t SetMode(const Object *object, uint32_t mode, uint32_t mask);
  uint32_t GetSecurity(const Object *object, std::vector<uint8_t> &acl) const;
  uint32_t SetSecurity(const Object *object, std::vector<uint8_t> acl);

  // The last handle of an end went.
  void Close(const Object *object);
  // Completes the channel's pending request with that sequence number.
  void Cancel(int fd, uint32_t sequence, uint32_t error);
  // Forgets every pending request of a channel that closed.
  void DropChannel(int fd);

  std::vector<PipeCompletion> TakeCompletions();
  void ForEachInstance(const std::function<void(const PipeInstanceView &)> &visit) const;
  // The instance an end belongs to (null once a client end was cut off) and
  // whether it is the server end.
  const void *InstanceOf(const Object *object, bool *server) const;
  size_t pipeCount() const { return pipes_.size(); }

 private:
  struct Pipe;
  struct Instance;
  struct End {
    Instance *instance;
    bool server;
    bool canRead;
    bool canWrite;
    bool writeDac;
    bool messageRead;
    bool nowait;
    bool overlapped;
  };
  enum class State { Listening, Connected, Disconnected };
  enum class Link { Listening, Connected, Closing, Disconnected };
  struct Instance {
    Pipe *pipe;
    State state = State::Listening;
    End *server = nullptr;
    End *client = nullptr;
    uint32_t quotaToServer = 0, quotaToClient = 0;
    std::vector<PipeWaiter> connects;
  };
  struct Pipe {
    std::u16string name;
    PipeParams params;
    std::vector<Instance *> instances;  // those whose server end is open
    std::vector<uint8_t> acl;           // the DACL
  };

  End *EndOf(const Object *object) const;
  static Link LinkOf(const End &end);
  static bool MessageType(const Instance &instance);

  void Complete(const PipeWaiter &to, uint32_t error);
  void ReleaseWaiters(const std::u16string &key);
  void FreeInstanceIfUnused(Instance *instance);
  void Record(const char *what, const Instance &instance, size_t bytes);

  FlightRecorder &recorder_;
  std::map<std::u16string, std::unique_ptr<Pipe>> pipes_;  // by folded name
  std::map<std::u16string, std::vector<PipeWaiter>> waiters_;
  std::unordered_map<const Object *, std::unique_ptr<End>> ends_;
  std::vector<std::unique_ptr<Instance>> instances_;
  std::vector<PipeCompletion> completions_;
};

// Pipe names compare without case; the key is the name folded to upper case.
std::u16string PipeNameKey(const std::u16string &name);

}  // namespace machine
