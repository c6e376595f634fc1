/*
 * Checks the listener list's broadcast order and what happens when listeners are removed from
 * inside a broadcast. Loggers append to one shared vector, so its contents show who was called and
 * in which sequence. The later tests change the list from within a callback, on the broadcasting
 * thread, and then broadcast again to see who is left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ctrl/ListenerList.h"

namespace {

struct Listener {
  virtual ~Listener() = default;
  virtual void OnEvent(int a, const std::string& b) = 0;
};

struct Logger : Listener {
  Logger(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
  // Joins name, number and text, so "b" called with 1 and "x" logs "b1x".
  void OnEvent(int a, const std::string& b) override { log->push_back(name + std::to_string(a) + b); }
  std::string name;
  std::vector<std::string>* log;
};

TEST(ListenerList, BroadcastsNewestFirst) {
  std::vector<std::string> log;
  Logger a("a", &log), b("b", &log);
  qd::ctrl::ListenerList<Listener> list;
  list.AddListener(&a);
  list.AddListener(&b);
  // New nodes go in at the head, so b, added second, is called before a.
  list.Notify2(&Listener::OnEvent, 1, std::string("x"));
  EXPECT_EQ(log, (std::vector<std::string>{"b1x", "a1x"}));
  Logger stranger("s", &log);
  list.RemoveListener(&stranger);  // not in the list: nothing changes
  log.clear();
  list.Notify(&Listener::OnEvent, 2, std::string("y"));
  EXPECT_EQ(log, (std::vector<std::string>{"b2y", "a2y"}));
}

TEST(ListenerList, RemovalDuringABroadcastSkipsAndFreesAtTheOutermostEnd) {
  std::vector<std::string> log;
  qd::ctrl::ListenerList<Listener> list;
  Logger last("last", &log);
  struct Remover : Logger {
    using Logger::Logger;
    qd::ctrl::ListenerList<Listener>* list = nullptr;
    Listener* victim = nullptr;
    void OnEvent(int a, const std::string& b) override {
      Logger::OnEvent(a, b);
      // The broadcast still has to read this node's next pointer once the callback returns, so the
      // removal only marks the node; freeing it here would leave the loop on deleted memory.
      list->RemoveListener(this);
      list->RemoveListener(victim);
      // The test for 1 keeps the nested call, which passes 9, from nesting again. When the nested
      // broadcast ends the busy count is still 2, so the marked nodes stay until the outer one
      // ends.
      if (a == 1) list->Notify(&Listener::OnEvent, 9, std::string("nested"));
    }
  } remover("rm", &log);
  remover.list = &list;
  remover.victim = &last;
  list.AddListener(&last);
  list.AddListener(&remover);
  list.Notify(&Listener::OnEvent, 1, std::string(""));
  // The nested broadcast already skips both; the outer one skips "last".
  EXPECT_EQ(log, (std::vector<std::string>{"rm1"}));
  EXPECT_TRUE(list.Empty());
  log.clear();
  list.Notify(&Listener::OnEvent, 2, std::string(""));
  EXPECT_TRUE(log.empty());
}

}  // namespace

// The key maps reach their listeners through a free function; a listener
// that drops another mid-broadcast stops it from being called.
TEST(ListenerList, BroadcastThroughAThunkSkipsListenersRemovedMidway) {
  std::vector<std::string> log;
  qd::ctrl::ListenerList<Listener> list;
  Logger a("a", &log), b("b", &log), c("c", &log);
  list.AddListener(&a);
  list.AddListener(&b);
  list.AddListener(&c);  // called first
  list.Broadcast(
      [&](Listener* listener, const std::string& text) {
        listener->OnEvent(0, text);
        if (listener == &c) list.RemoveListener(&b);
      },
      std::string("k"));
  EXPECT_EQ(log, (std::vector<std::string>{"c0k", "a0k"}));
  log.clear();
  // 1.5 + 1.5 gives the 3 in the log; b was unlinked when the previous broadcast ended.
  list.BroadcastTwoFloats([](Listener* listener, float x, float y) { listener->OnEvent(int(x + y), "f"); },
                          1.5f, 1.5f);
  EXPECT_EQ(log, (std::vector<std::string>{"c3f", "a3f"}));
}

namespace {

// Removing every listener from inside a broadcast: nobody still waiting in
// that broadcast hears it, the next one reaches nobody, and a listener added
// after it is heard.
TEST(ListenerList, RemoveAllInsideABroadcastTakesEffectAfterIt) {
  std::vector<std::string> log;
  qd::ctrl::ListenerList<Listener> list;
  struct Clearing : Logger {
    Clearing(std::vector<std::string>* l, qd::ctrl::ListenerList<Listener>* owner)
        : Logger("c", l), list(owner) {}
    void OnEvent(int a, const std::string& b) override {
      Logger::OnEvent(a, b);
      // Marks both c, which is running, and a, which is still waiting, so call 1 logs only "c1x".
      list->RemoveAll();
    }
    qd::ctrl::ListenerList<Listener>* list;
  };
  Logger a("a", &log);
  Clearing c(&log, &list);
  list.AddListener(&a);
  list.AddListener(&c);
  list.Notify2(&Listener::OnEvent, 1, std::string("x"));
  list.Notify2(&Listener::OnEvent, 2, std::string("y"));
  Logger late("l", &log);
  // The list is empty and idle by now, so this node is a fresh one without a removal mark.
  list.AddListener(&late);
  list.Notify2(&Listener::OnEvent, 3, std::string("z"));
  EXPECT_EQ(log, (std::vector<std::string>{"c1x", "l3z"}));
}

}  // namespace
