/*
 * Solves weighted least-squares systems whose rows touch one or two unknowns. add_row only stores
 * rows; the work is done in solve(), which joins unknowns sharing a row into groups, gathers each
 * group's normal equations into a small dense matrix and passes it to cholesky_solve. That
 * function replaces the right-hand side with the answer, which solve() scatters back to the
 * caller's numbering. A failure in one group fails the whole solve, so callers get a full vector
 * or nothing.
 */
#include "modules/annotate/dim_constraints/least_squares.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace pelmio::dim_constraints {

namespace {

/// Union-find root with path halving.
std::size_t group_root(std::vector<std::size_t>& parent, std::size_t k) {
    while (parent[k] != k) {
        parent[k] = parent[parent[k]];
        k = parent[k];
    }
    return k;
}

} // namespace

LeastSquares::LeastSquares(std::size_t unknowns) : _n(unknowns) {}

// A one-unknown row is stored with j equal to i and b zero; solve() recognises it by i == j.
// Indices are not checked here and must be below _n, since solve() uses them directly as
// subscripts.
void LeastSquares::add_row(std::size_t i, double a, double rhs, double weight) {
    _rows.push_back({i, i, a, 0.0, rhs, weight});
}

void LeastSquares::add_row(std::size_t i, double a, std::size_t j, double b, double rhs, double weight) {
    // Folding the coefficients keeps b from being lost, because solve() ignores b whenever i == j.
    if (i == j) _rows.push_back({i, i, a + b, 0.0, rhs, weight});
    else _rows.push_back({i, j, a, b, rhs, weight});
}

bool cholesky_solve(std::vector<double>& m, std::vector<double>& rhs, std::size_t n) {
    // The rows of the dimension solves tie near axes, so most rows start late:
    // L keeps each row's leading zeros (its envelope), and sums skip them.
    std::vector<std::size_t> first(n);
    for (std::size_t r = 0; r < n; ++r) {
        // A row such as 0, 0, 5, d gets first = 2; a row with only zeros before the diagonal gets
        // first = r.
        std::size_t c = 0;
        while (c < r && m[r * n + c] == 0.0) ++c;
        first[r] = c;
    }
    // m = L·Lᵀ, L overwriting the lower triangle.
    for (std::size_t k = 0; k < n; ++k) {
        double* row_k = &m[k * n];
        double d = row_k[k];
        for (std::size_t p = first[k]; p < k; ++p) d -= row_k[p] * row_k[p];
        // Written as a negation so that a NaN pivot fails too. At this point m is already partly
        // overwritten, but rhs is still untouched.
        if (!(d > 0.0) || !std::isfinite(d)) return false;
        const double l_kk = std::sqrt(d);
        row_k[k] = l_kk;
        for (std::size_t r = k + 1; r < n; ++r) {
            // Row r of L is zero before first[r], and m already holds that zero.
            if (first[r] > k) continue;
            double* row_r = &m[r * n];
            double s = row_r[k];
            for (std::size_t p = std::max(first[r], first[k]); p < k; ++p) s -= row_r[p] * row_k[p];
            row_r[k] = s / l_kk;
        }
    }
    // L·y = rhs, then Lᵀ·x = y.
    for (std::size_t k = 0; k < n; ++k) {
        double s = rhs[k];
        for (std::size_t p = first[k]; p < k; ++p) s -= m[k * n + p] * rhs[p];
        rhs[k] = s / m[k * n + k];
    }
    // Row k of L is column k of Lᵀ, so once x[k] is known its share is taken off the earlier
    // entries. For m = 4, 2, 2, 5 and rhs = 8, 9, the first pass gives 4 and 2.5, and this one
    // gives 1.25, then 1.375.
    for (std::size_t k = n; k-- > 0;) {
        rhs[k] /= m[k * n + k];
        for (std::size_t p = first[k]; p < k; ++p) rhs[p] -= m[k * n + p] * rhs[k];
    }
    return true;
}

std::optional<std::vector<double>> LeastSquares::solve() const {
    std::vector<std::size_t> parent(_n);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    for (const Row& row : _rows) {
        const std::size_t a = group_root(parent, row.i), b = group_root(parent, row.j);
        if (a != b) parent[a] = b;
    }
    // Each unknown's place inside its group, the groups numbered by first appearance.
    std::vector<std::size_t> group_of(_n), place(_n), group_size;
    std::vector<std::size_t> group_id(_n, SIZE_MAX);
    for (std::size_t k = 0; k < _n; ++k) {
        const std::size_t root = group_root(parent, k);
        if (group_id[root] == SIZE_MAX) {
            group_id[root] = group_size.size();
            group_size.push_back(0);
        }
        group_of[k] = group_id[root];
        // Places rise with k, so members[g][place[k]] is k again; the write into x at the end
        // depends on that.
        place[k] = group_size[group_of[k]]++;
    }
    std::vector<std::vector<std::size_t>> members(group_size.size());
    for (std::size_t g = 0; g < group_size.size(); ++g) members[g].reserve(group_size[g]);
    for (std::size_t k = 0; k < _n; ++k) members[group_of[k]].push_back(k);
    std::vector<std::vector<const Row*>> rows_of(group_size.size());
    // Looking at row.i is enough: both unknowns of a row were joined above.
    for (const Row& row : _rows) rows_of[group_of[row.i]].push_back(&row);

    std::vector<double> x(_n, 0.0);
    std::vector<double> normal, rhs;
    for (std::size_t g = 0; g < group_size.size(); ++g) {
        const std::size_t n = group_size[g];
        normal.assign(n * n, 0.0);
        rhs.assign(n, 0.0);
        for (const Row* row : rows_of[g]) {
            const double w = row->weight;
            if (!std::isfinite(w) || !std::isfinite(row->a) || !std::isfinite(row->b) || !std::isfinite(row->rhs))
                return std::nullopt;
            const std::size_t pi = place[row->i];
            normal[pi * n + pi] += w * row->a * row->a;
            rhs[pi] += w * row->a * row->rhs;
            if (row->i != row->j) {
                const std::size_t pj = place[row->j];
                normal[pj * n + pj] += w * row->b * row->b;
                // Only the lower triangle is read.
                normal[std::max(pi, pj) * n + std::min(pi, pj)] += w * row->a * row->b;
                rhs[pj] += w * row->b * row->rhs;
            }
        }
        if (!cholesky_solve(normal, rhs, n)) return std::nullopt;
        for (std::size_t k = 0; k < n; ++k) x[members[g][k]] = rhs[k];
    }
    return x;
}

} // namespace pelmio::dim_constraints
