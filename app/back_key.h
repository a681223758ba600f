#pragma once
// The phone's back key (SDL's AC_BACK; Escape on the desktop), as phone users expect it: it
// closes the message box when one is open, does what 返回 does in the game panel, and on the
// menu asks before leaving; agreeing runs `leave`.
#include <functional>

namespace fw {

class World;

enum class BackResult {
  ClosedMessage,  // the open message box was closed, its question unanswered
  LeftGame,       // back to the menu, as 返回
  AskedToLeave,   // the question to leave is showing
  Nothing,        // a scene without the game's controllers
};

BackResult PressBack(World& world, const std::function<void()>& leave);

// The question on the menu and its agree label.
inline constexpr const char* kLeaveQuestion = "确定要退出游戏吗？";
inline constexpr const char* kLeaveAgree = "退出";

}  // namespace fw
