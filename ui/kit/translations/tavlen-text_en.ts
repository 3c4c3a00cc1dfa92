<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>tavlen::UsageToneRow</name>
    <message numerus="yes">
        <source>%1 rewrite(s)</source>
        <translation>
            <numerusform>%1 rewrite</numerusform>
            <numerusform>%1 rewrites</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tavlen::UsageDayBars</name>
    <message numerus="yes">
        <source>%1 total rewrite(s)</source>
        <translation>
            <numerusform>%1 total rewrite</numerusform>
            <numerusform>%1 total rewrites</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tavlen::UsageBillingCard</name>
    <message numerus="yes">
        <source>%1 rewrite(s) remaining this month</source>
        <translation>
            <numerusform>%1 rewrite remaining this month</numerusform>
            <numerusform>%1 rewrites remaining this month</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message numerus="yes">
        <source>%1 version(s)</source>
        <translation>
            <numerusform>%1 version</numerusform>
            <numerusform>%1 versions</numerusform>
        </translation>
    </message>
</context>
</TS>
