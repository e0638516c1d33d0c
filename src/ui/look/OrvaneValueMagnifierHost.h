#pragma once

class OrvaneValueMagnifier;

// Implemented by the component that owns the value bubble (the editor);
// controls find it as their first ancestor of this type.
class OrvaneValueMagnifierHost
{
public:
    virtual ~OrvaneValueMagnifierHost() = default;
    virtual OrvaneValueMagnifier& getValueMagnifier() = 0;
};
