#include "engine/parser/expr/eval.h"

#include <cmath>

#include "engine/base/numeric.h"
#include "engine/base/unicode.h"
#include "engine/parser/expr/js_value.h"
#include "engine/parser/expr/wxs.h"

namespace zrv::expr::eval {

using js_value::num;
using js_value::to_js_string;
using js_value::to_number;

namespace {

const JsonValue& null_value()
{
    static const JsonValue kNull;
    return kNull;
}

bool is_integer_form(const JsonValue& v)
{
    return v.is_number_unsigned() || v.is_number_integer();
}

bool same_integer(const JsonValue& a, const JsonValue& b)
{
    const bool a_neg = !a.is_number_unsigned() && a.get<std::int64_t>() < 0;
    const bool b_neg = !b.is_number_unsigned() && b.get<std::int64_t>() < 0;
    if (a_neg != b_neg) return false;
    if (a_neg) return a.get<std::int64_t>() == b.get<std::int64_t>();
    auto as_unsigned = [](const JsonValue& v) {
        return v.is_number_unsigned() ? v.get<std::uint64_t>()
                                      : static_cast<std::uint64_t>(v.get<std::int64_t>());
    };
    return as_unsigned(a) == as_unsigned(b);
}

bool is_container(const JsonValue& v)
{
    return v.is_array() || v.is_object();
}

std::size_t scalar_count(std::string_view s)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n)
        i += unicode::decode(s, i).length;
    return n;
}

Evaluated eval_val(const Expr& e, const Scope& scope);

JsonValue eval_binary(BinOp op, const JsonValue& l, const JsonValue& r)
{
    switch (op) {
    case BinOp::Add:
        if (l.is_string() || r.is_string()) return JsonValue(to_js_string(l) + to_js_string(r));
        return num(to_number(l) + to_number(r));
    case BinOp::Sub:
        return num(to_number(l) - to_number(r));
    case BinOp::Mul:
        return num(to_number(l) * to_number(r));
    case BinOp::Div:
        return num(to_number(l) / to_number(r));
    case BinOp::Mod:
        return num(std::fmod(to_number(l), to_number(r)));
    case BinOp::LooseEq:
        return JsonValue(loose_eq(l, r));
    case BinOp::LooseNe:
        return JsonValue(!loose_eq(l, r));
    case BinOp::StrictEq:
        return JsonValue(strict_eq(l, r));
    case BinOp::StrictNe:
        return JsonValue(!strict_eq(l, r));
    case BinOp::Lt:
    case BinOp::Le:
    case BinOp::Gt:
    case BinOp::Ge: {
        if (l.is_string() && r.is_string()) {
            const int c = l.get_ref<const std::string&>().compare(r.get_ref<const std::string&>());
            switch (op) {
            case BinOp::Lt:
                return JsonValue(c < 0);
            case BinOp::Le:
                return JsonValue(c <= 0);
            case BinOp::Gt:
                return JsonValue(c > 0);
            default:
                return JsonValue(c >= 0);
            }
        }
        const double a = to_number(l);
        const double b = to_number(r);
        switch (op) {
        case BinOp::Lt:
            return JsonValue(a < b);
        case BinOp::Le:
            return JsonValue(a <= b);
        case BinOp::Gt:
            return JsonValue(a > b);
        default:
            return JsonValue(a >= b);
        }
    }
    }
    return JsonValue();
}

void spread_into(JsonValue& object, const JsonValue& v)
{
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it)
            object[it.key()] = *it;
    } else if (v.is_array()) {
        for (std::size_t i = 0; i < v.size(); ++i)
            object[std::to_string(i)] = v[i];
    } else if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        std::size_t index = 0;
        for (std::size_t i = 0; i < s.size(); ++index) {
            const auto d = unicode::decode(s, i);
            object[std::to_string(index)] = s.substr(i, d.length);
            i += d.length;
        }
    }
}

Evaluated eval_val(const Expr& e, const Scope& scope)
{
    switch (e.kind) {
    case Expr::Kind::Num:
        return Evaluated::own(num(e.num));
    case Expr::Kind::Str:
        return Evaluated::own(JsonValue(e.text));
    case Expr::Kind::Bool:
        return Evaluated::own(JsonValue(e.boolean));
    case Expr::Kind::Null:
        return Evaluated::borrow(null_value());
    case Expr::Kind::Ident: {
        if (auto module = wxs::module_value(e.text)) return Evaluated::own(std::move(*module));
        if (const JsonValue* v = scope.find(e.text)) return Evaluated::borrow(*v);
        return Evaluated::borrow(null_value());
    }
    case Expr::Kind::Array: {
        JsonValue array = JsonValue::array();
        for (const auto& item : e.items)
            array.push_back(eval_val(item, scope).take());
        return Evaluated::own(std::move(array));
    }
    case Expr::Kind::Object: {
        JsonValue object = JsonValue::object();
        for (const auto& entry : e.entries) {
            Evaluated v = eval_val(*entry.value, scope);
            if (entry.kind == ObjEntry::Kind::Pair)
                object[entry.key] = std::move(v).take();
            else
                spread_into(object, v.get());
        }
        return Evaluated::own(std::move(object));
    }
    case Expr::Kind::Not:
        return Evaluated::own(JsonValue(!truthy(eval_val(*e.a, scope).get())));
    case Expr::Kind::Neg:
        return Evaluated::own(num(-to_number(eval_val(*e.a, scope).get())));
    case Expr::Kind::Pos:
        return Evaluated::own(num(to_number(eval_val(*e.a, scope).get())));
    case Expr::Kind::Binary: {
        Evaluated l = eval_val(*e.a, scope);
        Evaluated r = eval_val(*e.b, scope);
        return Evaluated::own(eval_binary(e.op, l.get(), r.get()));
    }
    case Expr::Kind::And: {
        Evaluated l = eval_val(*e.a, scope);
        return truthy(l.get()) ? eval_val(*e.b, scope) : std::move(l);
    }
    case Expr::Kind::Or: {
        Evaluated l = eval_val(*e.a, scope);
        return truthy(l.get()) ? std::move(l) : eval_val(*e.b, scope);
    }
    case Expr::Kind::Cond:
        return truthy(eval_val(*e.a, scope).get()) ? eval_val(*e.b, scope) : eval_val(*e.c, scope);
    case Expr::Kind::Member: {
        Evaluated o = eval_val(*e.a, scope);
        const JsonValue& v = o.get();
        if (v.is_object()) {
            auto it = v.find(e.text);
            if (it == v.end()) return Evaluated::borrow(null_value());
            return std::move(o).child(*it);
        }
        if (e.text == "length") {
            if (v.is_string())
                return Evaluated::own(
                    num(static_cast<double>(scalar_count(v.get_ref<const std::string&>()))));
            if (v.is_array()) return Evaluated::own(num(static_cast<double>(v.size())));
        }
        return Evaluated::borrow(null_value());
    }
    case Expr::Kind::Index: {
        Evaluated o = eval_val(*e.a, scope);
        Evaluated i = eval_val(*e.b, scope);
        const JsonValue& v = o.get();
        if (v.is_array()) {
            const double n = to_number(i.get());
            if (n >= 0 && std::trunc(n) == n && n < static_cast<double>(v.size()))
                return std::move(o).child(v[saturate_cast<std::size_t>(n)]);
            return Evaluated::borrow(null_value());
        }
        if (v.is_object()) {
            auto it = v.find(to_js_string(i.get()));
            if (it == v.end()) return Evaluated::borrow(null_value());
            return std::move(o).child(*it);
        }
        if (v.is_string()) {
            // A character of a string, counted in Unicode scalar values as `length`, spreads
            // and loops over strings count them (`name[0]` is a name's first character).
            const double n = to_number(i.get());
            if (!(n >= 0) || std::trunc(n) != n) return Evaluated::borrow(null_value());
            const std::string& text = v.get_ref<const std::string&>();
            std::size_t at = 0;
            for (double k = 0; at < text.size(); ++k) {
                const std::size_t length = unicode::decode(text, at).length;
                if (k == n) return Evaluated::own(JsonValue(text.substr(at, length)));
                at += length;
            }
        }
        return Evaluated::borrow(null_value());
    }
    case Expr::Kind::Call: {
        auto target = callee_path(*e.a);
        if (!target) return Evaluated::borrow(null_value());
        std::vector<JsonValue> args;
        args.reserve(e.items.size());
        for (const auto& arg : e.items)
            args.push_back(eval_val(arg, scope).take());
        auto result = wxs::call(target->base, target->path, args);
        return Evaluated::own(result ? std::move(*result) : JsonValue());
    }
    }
    return Evaluated::borrow(null_value());
}

} // namespace

JsonValue eval(const Expr& expr, const Scope& scope)
{
    return eval_val(expr, scope).take();
}

Evaluated eval_borrowed(const Expr& expr, const Scope& scope)
{
    return eval_val(expr, scope);
}

bool truthy(const JsonValue& v)
{
    switch (v.type()) {
    case JsonValue::value_t::null:
        return false;
    case JsonValue::value_t::boolean:
        return v.get<bool>();
    case JsonValue::value_t::number_unsigned:
    case JsonValue::value_t::number_integer:
    case JsonValue::value_t::number_float: {
        const double d = to_number(v);
        return d != 0 && !std::isnan(d);
    }
    case JsonValue::value_t::string:
        return !v.get_ref<const std::string&>().empty();
    default:
        return true;
    }
}

bool structural_eq(const JsonValue& a, const JsonValue& b)
{
    std::vector<std::pair<const JsonValue*, const JsonValue*>> pending { { &a, &b } };
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (is_integer_form(*x) && is_integer_form(*y)) {
            if (!same_integer(*x, *y)) return false;
            continue;
        }
        if (x->type() != y->type()) return false;
        switch (x->type()) {
        case JsonValue::value_t::boolean:
            if (x->get<bool>() != y->get<bool>()) return false;
            break;
        case JsonValue::value_t::number_float:
            if (x->get<double>() != y->get<double>()) return false;
            break;
        case JsonValue::value_t::string:
            if (x->get_ref<const std::string&>() != y->get_ref<const std::string&>()) return false;
            break;
        case JsonValue::value_t::array:
            if (x->size() != y->size()) return false;
            for (std::size_t i = 0; i < x->size(); ++i)
                pending.emplace_back(&(*x)[i], &(*y)[i]);
            break;
        case JsonValue::value_t::object: {
            if (x->size() != y->size()) return false;
            // Both maps are sorted by key, so equal key sets line up.
            for (auto i = x->begin(), j = y->begin(); i != x->end(); ++i, ++j) {
                if (i.key() != j.key()) return false;
                pending.emplace_back(&*i, &*j);
            }
            break;
        }
        default:
            break;
        }
    }
    return true;
}

bool loose_eq(const JsonValue& a, const JsonValue& b)
{
    if (a.is_null()) return b.is_null();
    if (b.is_null()) return false;
    if (b.is_string()) {
        if (a.is_string())
            return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
        if (is_container(a)) return false;
        return to_number(a) == to_number(b);
    }
    if (a.is_boolean() || b.is_boolean() || b.is_number()) {
        if (is_container(a) || is_container(b)) return false;
        return to_number(a) == to_number(b);
    }
    return structural_eq(a, b);
}

bool strict_eq(const JsonValue& a, const JsonValue& b)
{
    if (a.is_number() && b.is_number()) return to_number(a) == to_number(b);
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case JsonValue::value_t::null:
        return true;
    case JsonValue::value_t::boolean:
        return a.get<bool>() == b.get<bool>();
    case JsonValue::value_t::string:
        return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    default:
        return structural_eq(a, b);
    }
}

std::optional<CalleePath> callee_path(const Expr& callee)
{
    const Expr* e = &callee;
    std::vector<std::string> reversed;
    for (;;) {
        if (e->kind == Expr::Kind::Member) {
            reversed.push_back(e->text);
        } else if (e->kind == Expr::Kind::Index && e->b->kind == Expr::Kind::Str) {
            reversed.push_back(e->b->text);
        } else {
            return std::nullopt;
        }
        const Expr& object = *e->a;
        if (object.kind == Expr::Kind::Ident) {
            CalleePath result { object.text, { reversed.rbegin(), reversed.rend() } };
            return result;
        }
        e = &object;
    }
}

} // namespace zrv::expr::eval
