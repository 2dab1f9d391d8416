// Restraints from template densities: chi1 restraints for a 300-residue
// target aligned with 5 templates, from an MDT of the shape of the shipped
// chi1 table (residue type of A and of B, neighbourhood similarity, chi1
// class of A, chi1 class of B; 22 x 22 x 10 x 5 x 5 positive elements),
// generated in memory with random template classes and neighbour lists.
//   - GetPdf: one density row (getpdf) per template and residue, items =
//     rows;
//   - BareRowCopy: the limit to compare it with, the same rows copied from
//     the table into the same strided density table at precomputed element
//     indices (the ratio of the two items/s figures is the cost of indexing,
//     masking and normalising);
//   - Chi1Restraints: per residue 5 rows, addrsr_dihedral and rmbasis, items
//     = restraints.
#include "bench_support.hpp"
#include "features/mdt_c.hpp"
#include "objects/memory_alignment.hpp"
#include "restraints/restraint_densities.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

namespace rr = trv::restraint_routines;
namespace ms = trv::mdt_support_routines;

constexpr int nres = 300, ntemplates = 5, nclass = 3, nbins = 5;

struct Problem {
  trv::libraries* libs = nullptr;
  trv::alignment* aln = nullptr;
  trv::model* mdl = nullptr;
  trv::mdt_library lib{};
  trv::trv_mdt mdt{};
  std::vector<float> scores = std::vector<float>(30 * 30, 0.05f);
  std::vector<float> table = std::vector<float>(8 * 10, 0.0f);
  std::vector<float> density = std::vector<float>(8 * nbins, 0.0f);
  std::vector<float> admissible = std::vector<float>(nbins, 1.0f);
  std::vector<std::int64_t> rows;  // element index of each (residue, template) row

  Problem()
  {
    libs = trv::bench::start_with_residue_types(TRV_SOURCE_DIR);
    trv::mdt_libfeatures_init_(lib);
    trv::register_mdt_features_(lib);
    const int features[] = {1, 2, 14, 18, 19};
    const int counts[] = {22, 22, 10, nbins, nbins};
    trv::trv_mdt_init_c_(mdt);
    trv::trv_mdt_nfeat_set_(mdt, 5);
    for (int k = 0; k < 5; ++k) {
      if (!trv::mdt_libfeature_nbins_set_(lib, features[k], counts[k])) std::abort();
      for (int b = 1; b <= counts[k]; ++b)
        trv::mdt_range_set_(lib, features[k], b, 0.25f * static_cast<float>(b - 1), 0.25f * static_cast<float>(b));
      trv::mdt_feature_ifeat_set_(mdt, k + 1, features[k]);
    }
    int ierr = 0;
    trv::ichkmdt_(lib, mdt, ierr);
    if (ierr != 0) std::abort();
    trv::trv_mdt_nelems_set_(mdt, trv::pindmdt(mdt));
    std::mt19937 gen(36);
    std::uniform_real_distribution<float> value(0.01f, 1.0f);
    for (int e = 0; e < mdt.nelems; ++e) trv::trv_mdt_bin_set(mdt, e, value(gen));
    mdt.nbinlast = nbins;
    mdt.nfeatind = 4;

    // Templates 1-5 and the target 6, aligned residue for residue; each
    // template residue has 8 neighbours and a random chi1 class.
    trv::memory_alignment::new_alignment(aln);
    aln->nseq = ntemplates + 1;
    aln->naln = nres;
    trv::alloc_routines::amaxalignment(*aln);
    std::uniform_int_distribution<int> type(1, 20), klass(1, nclass + 1), other(1, nres);
    for (int e = 1; e <= ntemplates + 1; ++e) {
      trv::sequence& seq = aln->seq(e);
      seq.nres = nres;
      trv::structure& s = aln->struc(e);
      trv::alloc_routines::amaxstructure(s, seq);
      for (int r = 1; r <= nres; ++r) {
        seq.irestyp(r) = type(gen);
        aln->ialn(r, e) = r;
        aln->invaln(r, e) = r;
        s.idihc(r, 5) = klass(gen);
        s.neigh(r) = 8;
        for (int k = 1; k <= 8; ++k) s.ineigh(k, r) = other(gen);
      }
      s.struc_read = true;
    }
    trv::memory_model::new_model(mdl);
    mdl->idihres.resize({{{1, 4}, {1, 9}, {1, nres}}}, false, "bench", "idihres");
    for (int r = 1; r <= nres; ++r)
      for (int k = 1; k <= 4; ++k) mdl->idihres(k, 5, r) = 4 * r + k;

    // Element indices of the rows for the bare copy.
    const ms::index_context ctx = context();
    std::vector<int> bins(5);
    for (int r = 1; r <= nres; ++r)
      for (int t = 1; t <= ntemplates; ++t) {
        bool out = false;
        ms::indices(out, 4, bins, {t, r, ntemplates + 1, r, r}, mdt, ctx);
        bins[4] = 1;
        rows.push_back(trv::indmdt(bins, mdt.features, mdt.nfeat));
      }
  }
  ms::index_context context() const { return {*aln, lib, trv::score_matrix{scores.data(), 30}, *libs, nullptr}; }
};

Problem& problem()
{
  static Problem p;
  return p;
}

void GetPdf(benchmark::State& state)
{
  Problem& p = problem();
  const ms::index_context ctx = p.context();
  const rr::column_table density{p.density.data(), 8};
  for (auto _ : state) {
    for (int r = 1; r <= nres; ++r)
      for (int t = 1; t <= ntemplates; ++t)
        benchmark::DoNotOptimize(rr::getpdf({t, r, ntemplates + 1, r, r}, p.admissible, density, t, p.mdt, ctx));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * nres * ntemplates);
}
BENCHMARK(GetPdf)->Unit(benchmark::kMicrosecond);

void BareRowCopy(benchmark::State& state)
{
  Problem& p = problem();
  const auto* values = static_cast<const float*>(p.mdt.bindata);
  for (auto _ : state) {
    std::size_t k = 0;
    for (int r = 1; r <= nres; ++r)
      for (int t = 1; t <= ntemplates; ++t) {
        const float* row = values + p.rows[k++];
        for (int j = 0; j < nbins; ++j) p.density[static_cast<std::size_t>(t - 1 + j * 8)] = row[j];
      }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * nres * ntemplates);
}
BENCHMARK(BareRowCopy)->Unit(benchmark::kMicrosecond);

void Chi1Restraints(benchmark::State& state)
{
  Problem& p = problem();
  const ms::index_context ctx = p.context();
  rr::template_rows tr{{p.table.data(), 8}, {p.density.data(), 8}, ntemplates};
  for (int t = 1; t <= ntemplates; ++t) tr.table(t, rr::tcol_local) = 0.1f * static_cast<float>(t);
  const std::vector<float> defaults{0.5f, 0.3f, 0.2f}, means{60.0f, 180.0f, -60.0f}, sds{15.0f, 15.0f, 15.0f};
  trv::restraints& rsr = p.mdl->rsr;
  for (auto _ : state) {
    rsr.ncsr = rsr.nitcsr = rsr.nindatm = rsr.npcsr = 0;
    for (int r = 1; r <= nres; ++r) {
      for (int t = 1; t <= ntemplates; ++t)
        if (rr::getpdf({t, r, ntemplates + 1, r, r}, p.admissible, tr.density, t, p.mdt, ctx) != 0) std::abort();
      if (rr::addrsr_dihedral(5, 3, true, defaults, means, sds, tr, rsr, nbins, p.mdl->idihres, r) != 0) std::abort();
      rr::rmbasis(0.1f, rsr);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * nres);
}
BENCHMARK(Chi1Restraints)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
