#include "mailfilter/engine/pop3/pop3_session.h"

namespace engine {

Pop3Session::~Pop3Session() { WaitUntilFinished(); }

bool Pop3Session::LoginAndCount() {
  ForgetRetrs();
  if (client_.LogIn() != LoginResult::Ok) return false;
  int count = 0;
  Reply reply = client_.Stat(&count);
  // A lost connection ends the session without Quit: POP3 deletes nothing without it.
  if (reply == Reply::Lost) return false;
  if (reply == Reply::Ok) SetMessageCount(count);
  if (reply == Reply::Refused || MessageCount() == 0) {
    client_.Quit();
    SetStatus("No new mails");
    return true;
  }
  return FetchMessage();
}

}  // namespace engine
