// Release of the list of plug-in energy terms of an energy_data.
#include "objects/energy_terms.hpp"

#include <glib.h>

namespace trv {

void user_terms_free_(energy_term*& user_terms)
{
  while (user_terms != nullptr) {
    energy_term* const term = user_terms;
    user_terms = term->next;
    if (term->free != nullptr) term->free(term->data);
    g_free(term);
  }
}

}  // namespace trv
