// The reducer walks the program in a fixed order and numbers its sites: global items,
// statements, expression nodes. A change is a site number and a variant; the walk
// applies it to a copy of the program, and the copy replaces the program when it
// still fails.
#include "tests/differential/ProgramReducer.h"

#include <utility>

namespace differential {

namespace {

Expr simpleLiteral(Type type, bool one) {
    Expr e;
    const float f = one ? 1.0f : 0.0f;
    if (type == Type::Int || type == Type::Float) {
        e.kind = Expr::Kind::Literal;
        e.type = type;
        e.literal = type == Type::Int ? Value::ofInt(one ? 1 : 0) : Value::ofFloat(f);
        return e;
    }
    e.kind = Expr::Kind::Construct;
    e.type = type;
    e.children.push_back(simpleLiteral(Type::Float, one));
    return e;
}

bool isSimpleLiteral(const Expr& e) {
    if (e.kind == Expr::Kind::Construct && e.children.size() == 1) return isSimpleLiteral(e.children[0]);
    if (e.kind != Expr::Kind::Literal) return false;
    return e.type == Type::Int ? (e.literal.integer == 0 || e.literal.integer == 1)
                               : (e.literal.lanes[0] == 0.0f || e.literal.lanes[0] == 1.0f);
}

class Change {
public:
    Change(int site, int variant) : site(site), variant(variant) {}

    void apply(Program& program) {
        for (size_t i = 0; i < program.items.size() && !applied; ++i) {
            if (hit()) {
                if (variant == 0) {
                    program.items.erase(program.items.begin() + static_cast<std::ptrdiff_t>(i));
                    applied = true;
                }
                return;
            }
        }
        for (GlobalItem& item : program.items) {
            if (item.kind == GlobalItem::Kind::Variable && item.hasInit) expression(item.init);
            if (item.kind == GlobalItem::Kind::Definition) block(program.functions[static_cast<size_t>(item.function)].body);
            if (done()) return;
        }
    }

    bool applied = false;
    int sites = 0;

private:
    bool hit() { return sites++ == site; }
    bool done() const { return sites > site; }

    void block(Block& statements) {
        for (size_t i = 0; i < statements.size(); ++i) {
            if (hit()) {
                replaceStatement(statements, i);
                return;
            }
            statement(statements[i]);
            if (done()) return;
        }
    }

    // Variant 0 drops the statement; 1 puts its body in its place (for a block, an if
    // or a loop), 2 the else part of an if.
    void replaceStatement(Block& statements, size_t i) {
        const auto at = statements.begin() + static_cast<std::ptrdiff_t>(i);
        if (variant == 0) {
            statements.erase(at);
            applied = true;
            return;
        }
        Stmt& s = statements[i];
        const bool hasBody = s.kind == Stmt::Kind::Nested || s.kind == Stmt::Kind::If || s.kind == Stmt::Kind::While ||
                             s.kind == Stmt::Kind::DoWhile || s.kind == Stmt::Kind::For;
        Block replacement;
        if (variant == 1 && hasBody) replacement = std::move(s.body);
        else if (variant == 2 && s.kind == Stmt::Kind::If && s.hasElse) replacement = std::move(s.elseBody);
        else return;
        statements.erase(at);
        statements.insert(statements.begin() + static_cast<std::ptrdiff_t>(i), replacement.begin(), replacement.end());
        applied = true;
    }

    void statement(Stmt& s) {
        expression(s.value);
        if (done()) return;
        if (s.kind == Stmt::Kind::For) {
            if (s.forInit != Stmt::ForInit::Empty) expression(s.init);
            if (done()) return;
            expression(s.increment);
            if (done()) return;
        }
        block(s.body);
        if (done()) return;
        block(s.elseBody);
    }

    // Variant k below the operand count puts operand k in the node's place (when it
    // has the node's type); the next two variants a literal 1 and 0.
    void expression(Expr& e) {
        if (hit()) {
            const int count = static_cast<int>(e.children.size());
            if (variant < count) {
                if (e.children[static_cast<size_t>(variant)].type != e.type) return;
                Expr child = std::move(e.children[static_cast<size_t>(variant)]);
                e = std::move(child);
                applied = true;
            } else if (variant < count + 2 && !isSimpleLiteral(e)) {
                e = simpleLiteral(e.type, variant == count);
                applied = true;
            }
            return;
        }
        for (Expr& child : e.children) {
            expression(child);
            if (done()) return;
        }
    }

    int site;
    int variant;
};

}  // namespace

Program reduceProgram(Program program, const std::function<bool(const Program&)>& stillFails, int maxChecks) {
    constexpr int kVariants = 6;
    int checks = 0;
    bool shrunk = true;
    while (shrunk && checks < maxChecks) {
        shrunk = false;
        for (int site = 0; checks < maxChecks; ++site) {
            bool siteExists = false;
            for (int variant = 0; variant < kVariants; ++variant) {
                Program candidate = program;
                Change change(site, variant);
                change.apply(candidate);
                if (change.sites <= site) break;
                siteExists = true;
                if (!change.applied) continue;
                ++checks;
                if (stillFails(candidate)) {
                    program = std::move(candidate);
                    shrunk = true;
                    --site;  // the same number now names the next site
                    break;
                }
            }
            if (!siteExists) break;
        }
    }
    return program;
}

}  // namespace differential
