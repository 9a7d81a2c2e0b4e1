#include "engine/conditions/expression_evaluator.h"
#include "engine/core/exceptions.h"
#include "engine_test.h"

namespace test {
namespace {

using testing::HasSubstr;

class Conditions : public EngineTest {
protected:
    Conditions() {
        evaluator.addStringVariable("A", "1");
        evaluator.addStringVariable("B", "2");
        evaluator.addStringVariable("Any", "*");
        evaluator.addVersionVariable("OS", "10.10");
    }

    NB::ExpressionEvaluator evaluator;
};

TEST_F(Conditions, AreReadFromLeftToRight) {
    const std::pair<std::string, bool> cases[] = {
        {"[A]==1", true},
        {"[A]!=1", false},
        {"[A]<10", true},
        {"[B]>10", true},
        {"[A]>0&&[B]<=2", true},
        {"[A]==0&&[B]==0||[B]==2", false},
        {"([A]==0&&[B]==0)||[B]==2", true},
        {"([A]==0||[B]==2)&&([A]==1)", true},
        {"!([A]==0)&&[B]==0", true},
        {"[A]==1&&![B]==0||[A]==1", false},
        {"[OS] &gt;= 10.9 &amp;&amp; [OS] &lt; 11", true},
        {"[OS]==10.10.0.0", true},
        {"[Any]==x&&[Any]>=y&&[Any]<=z", true},
        {"[Any]!=x||[Any]>y||[Any]<z", false},
        {"[A]==1||[Undefined]==1", true},
        {"[A]==0&&never read", false},
        {std::string(1'000'001, '!') + "[A]==1", false},
    };
    for (const auto& [condition, expected] : cases) {
        EXPECT_EQ(evaluator.evaluate(condition), expected) << condition.substr(0, 80);
    }
}

TEST_F(Conditions, MalformedOnesAreRefusedWithTheirReason) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "Characters in string '' at index '0'"},
        {"!", "Characters in string '!' at index '1'"},
        {"()", "Characters in string '()' at index '1'"},
        {"[A]==1&&", "Characters in string '[A]==1&&' at index '8'"},
        {"[A]==1&&b", "Characters in string '[A]==1&&b' at index '8'"},
        {"[A", "missing bracket identified '[A'"},
        {"([A]==1", "missing bracket identified '([A]==1'"},
        {"([A)&&[B]==2", "missing bracket identified '([A)&&[B]==2'"},
        {"(([A]==1))", "'(([A]==1))'"},
        {"[A]", "logical operator '[A]' at index '3'"},
        {"[A]=1", "logical operator '[A]=1' at index '3'"},
        {"([A]==1)&[B]==2", "logical operator '([A]==1)&[B]==2' at index '8'"},
        {"([A]==0)&[B]==2", "logical operator '([A]==0)&[B]==2' at index '8'"},
        {"[a]==1", "Missing variable 'a' identified"},
    };
    for (const auto& [condition, reason] : cases) {
        try {
            evaluator.evaluate(condition);
            ADD_FAILURE() << "accepted " << condition;
        } catch (const NB::CException& error) {
            EXPECT_EQ(error.code(), 107u);
            EXPECT_THAT(log.lines().back(), HasSubstr(reason));
        }
    }
}

}  // namespace
}  // namespace test
