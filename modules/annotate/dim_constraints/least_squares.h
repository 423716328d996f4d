#pragma once
// The one dense least-squares solve of the dimension solvers. Their rows tie
// at most two unknowns (a difference of two shifts, a mean of two, one shift
// held at zero), so the normal equations are gathered straight from the rows
// without forming the row matrix. Unknowns that no row links fall apart into
// independent groups; each group is solved on its own by a Cholesky
// factorisation, which gives the same answer as one solve of everything at a
// fraction of the cost. Every unknown needs a row of its own (a prior) so
// that each group has full rank.
#include <cstddef>
#include <optional>
#include <vector>

namespace pelmio::dim_constraints {

class LeastSquares {
public:
    explicit LeastSquares(std::size_t unknowns);

    /// The row a·x[i] = rhs with weight w (w ≥ 0).
    void add_row(std::size_t i, double a, double rhs, double weight);
    /// The row a·x[i] + b·x[j] = rhs with weight w (w ≥ 0).
    void add_row(std::size_t i, double a, std::size_t j, double b, double rhs, double weight);

    /// The x that minimises Σ w·(row − rhs)²; nothing when a group is not
    /// positive definite (an unknown without a row of its own) or the rows
    /// hold values that are not finite.
    std::optional<std::vector<double>> solve() const;

    std::size_t unknowns() const { return _n; }

private:
    struct Row {
        std::size_t i = 0;
        std::size_t j = 0;
        double a = 0.0;
        double b = 0.0;
        double rhs = 0.0;
        double weight = 0.0;
    };
    std::size_t _n;
    std::vector<Row> _rows;
};

/// Solves the symmetric positive definite n × n system m·x = rhs in place by
/// Cholesky (m row-major, only its lower triangle read); false when a pivot
/// is not positive.
bool cholesky_solve(std::vector<double>& m, std::vector<double>& rhs, std::size_t n);

} // namespace pelmio::dim_constraints
