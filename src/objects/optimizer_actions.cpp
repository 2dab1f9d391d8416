// Release of an optimizer's action list.
#include "objects/optimizer_actions.hpp"

#include <glib.h>

namespace trv {

void optimizer_actions_free_(optimizer_action*& head)
{
  optimizer_action* action = head;
  while (action != nullptr) {
    optimizer_action* const following = action->next;
    if (action->free_func != nullptr) action->free_func(action->data);
    g_free(action);
    action = following;
  }
  head = nullptr;
}

}  // namespace trv
