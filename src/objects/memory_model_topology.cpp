// Creation, sizing, release and measurement of a `model_topology` part.
#include "objects/memory_model_topology.hpp"

#include "objects/entry_arrays.hpp"
#include "objects/memory_array.hpp"

namespace trv::memory_model_topology {

// Sets counts and capacities only and releases the arrays; sizing happens later through
// alloc_model with the model's atom capacity.
void init_model_topology(model_topology& topo)
{
  topo.nangle = topo.nbond = topo.ndihe = topo.nimpr = 0;
  topo.maxangle = topo.maxbond = topo.maxdihe = topo.maximpr = 1;
  dealloc_model_topology(topo);
}

void alloc_model_topology(model_topology& topo, std::int32_t maxatm)
{
  constexpr std::string_view routine = "alloc_model_topology";
  topo.iata.resize({{{1, 3}, {1, topo.maxangle}}}, true, routine, "iata");
  topo.iatb.resize({{{1, 2}, {1, topo.maxbond}}}, true, routine, "iatb");
  topo.iatd.resize({{{1, 4}, {1, topo.maxdihe}}}, true, routine, "iatd");
  topo.iati.resize({{{1, 4}, {1, topo.maximpr}}}, true, routine, "iati");
  // Each atom gets five partner slots, and natc(i) says how many of them are used. Both arrays
  // follow the maxatm passed in, not a field of topo.
  topo.iatc.resize({{{1, 5}, {1, maxatm}}}, true, routine, "iatc");
  topo.natc.resize(1, maxatm, true, routine, "natc");
}

void dealloc_model_topology(model_topology& topo)
{
  topo.iata.release();
  topo.iatb.release();
  topo.iatd.release();
  topo.iati.release();
  topo.iatc.release();
  topo.natc.release();
}

std::int64_t mem1model_topology(const model_topology& topo, std::string_view row, int level)
{
  using memory_array::mem;
  // Adds a fixed 32 to the six arrays; part_row writes the report row when the level asks for one.
  const std::int64_t bytes = mem(topo.iata, "", 0) + mem(topo.iatb, "", 0) + mem(topo.iatd, "", 0) +
                             mem(topo.iati, "", 0) + mem(topo.natc, "", 0) + mem(topo.iatc, "", 0) + 32;
  return part_row(row, level, bytes);
}

}  // namespace trv::memory_model_topology
