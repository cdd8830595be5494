<?xml version="1.0" encoding="UTF-8"?>
<!-- Compiles an ISO Schematron schema (queryBinding xslt2, abstract patterns already resolved) into
     an XSLT 2.0 stylesheet. The parameter "also" lists further schematron documents (absolute URIs,
     separated by blanks) whose namespaces, variables and patterns join the main one, so several rule
     sets run in one pass. The compiled stylesheet writes
       <results><failed kind="assert|report" id="" flag="" location="">text</failed>...</results>
     where location is a path of {namespace}local[position] steps, found again by the caller. -->
<xsl:stylesheet version="2.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:axsl="urn:declaratii:alias-xsl"
    xmlns:sch="http://purl.oclc.org/dsdl/schematron"
    xmlns:xs="http://www.w3.org/2001/XMLSchema"
    exclude-result-prefixes="sch xs">

  <xsl:namespace-alias stylesheet-prefix="axsl" result-prefix="xsl"/>
  <xsl:output method="xml" indent="yes" encoding="UTF-8"/>

  <xsl:param name="also" select="''"/>

  <xsl:variable name="schemas" select="(/sch:schema, for $u in tokenize(normalize-space($also), ' ') return doc($u)/sch:schema)"/>
  <xsl:variable name="patterns" select="$schemas/sch:pattern[not(@abstract = 'true')]
      | (for $u in tokenize(normalize-space($also), ' ') return doc($u)/sch:pattern)"/>

  <xsl:template match="/">
    <xsl:if test="not(sch:schema)">
      <xsl:message terminate="yes">The document is not an ISO Schematron schema.</xsl:message>
    </xsl:if>
    <xsl:if test="$schemas/sch:pattern[@abstract = 'true'] | $schemas//sch:rule[@abstract = 'true'] | $schemas//sch:extends | $schemas//sch:include">
      <xsl:message terminate="yes">Abstract patterns, abstract rules and includes must be resolved beforehand.</xsl:message>
    </xsl:if>
    <axsl:stylesheet version="2.0">
      <xsl:for-each-group select="$schemas/sch:ns" group-by="@prefix">
        <xsl:namespace name="{@prefix}" select="@uri"/>
      </xsl:for-each-group>
      <xsl:if test="not($schemas/sch:ns[@prefix = 'xs'])">
        <xsl:namespace name="xs" select="'http://www.w3.org/2001/XMLSchema'"/>
      </xsl:if>
      <xsl:namespace name="loc" select="'urn:declaratii:schematron-location'"/>
      <axsl:output method="xml" indent="yes" encoding="UTF-8"/>

      <!-- Functions and keys written in XSLT inside the schemas. -->
      <xsl:copy-of select="$schemas/xsl:function | $schemas/xsl:key | $patterns/xsl:function"/>

      <!-- Variables of the schemas and of the patterns are global, evaluated on the document. -->
      <xsl:for-each select="$schemas/sch:let | $patterns/sch:let">
        <axsl:variable name="{@name}" select="{if (@value) then @value else '.'}"/>
      </xsl:for-each>

      <axsl:function name="loc:path" as="xs:string">
        <axsl:param name="n" as="node()"/>
        <axsl:value-of separator="">
          <axsl:for-each select="$n/ancestor-or-self::node()[not(self::document-node())]">
            <axsl:choose>
              <axsl:when test="self::element()">
                <axsl:variable name="me" select="."/>
                <axsl:sequence select="concat('/{{', namespace-uri(), '}}', local-name(), '[',
                    count(preceding-sibling::*[local-name() = local-name($me) and namespace-uri() = namespace-uri($me)]) + 1, ']')"/>
              </axsl:when>
              <axsl:when test="self::attribute()">
                <axsl:sequence select="concat('/@', local-name())"/>
              </axsl:when>
              <axsl:otherwise>
                <axsl:sequence select="'/text()'"/>
              </axsl:otherwise>
            </axsl:choose>
          </axsl:for-each>
        </axsl:value-of>
      </axsl:function>

      <axsl:template match="/">
        <results>
          <xsl:for-each select="$patterns">
            <axsl:apply-templates select="/" mode="{generate-id()}"/>
          </xsl:for-each>
        </results>
      </axsl:template>

      <xsl:apply-templates select="$patterns"/>
    </axsl:stylesheet>
  </xsl:template>

  <!-- A pattern is a mode: each node is matched by the first rule whose context fits it. -->
  <xsl:template match="sch:pattern">
    <xsl:variable name="mode" select="generate-id()"/>
    <xsl:variable name="rules" select="sch:rule"/>
    <xsl:for-each select="$rules">
      <axsl:template match="{@context}" mode="{$mode}" priority="{count($rules) - position() + 1}">
        <xsl:for-each select="sch:let">
          <axsl:variable name="{@name}" select="{if (@value) then @value else '.'}"/>
        </xsl:for-each>
        <xsl:apply-templates select="sch:assert | sch:report"/>
        <axsl:apply-templates select="@*|node()" mode="{$mode}"/>
      </axsl:template>
    </xsl:for-each>
    <axsl:template match="text()" mode="{$mode}" priority="-1"/>
    <axsl:template match="@*|node()" mode="{$mode}" priority="-2">
      <axsl:apply-templates select="@*|node()" mode="{$mode}"/>
    </axsl:template>
  </xsl:template>

  <xsl:template match="sch:assert">
    <axsl:choose>
      <axsl:when test="{@test}"/>
      <axsl:otherwise>
        <xsl:call-template name="failed"><xsl:with-param name="kind" select="'assert'"/></xsl:call-template>
      </axsl:otherwise>
    </axsl:choose>
  </xsl:template>

  <xsl:template match="sch:report">
    <axsl:if test="{@test}">
      <xsl:call-template name="failed"><xsl:with-param name="kind" select="'report'"/></xsl:call-template>
    </axsl:if>
  </xsl:template>

  <xsl:template name="failed">
    <xsl:param name="kind"/>
    <failed kind="{$kind}" id="{@id}" flag="{(@flag, ../@flag, 'fatal')[1]}">
      <axsl:attribute name="location" select="loc:path(.)"/>
      <xsl:apply-templates select="node()" mode="text"/>
    </failed>
  </xsl:template>

  <!-- The message: text, the values it quotes, the names it shows. -->
  <xsl:template match="text()" mode="text">
    <axsl:text><xsl:value-of select="."/></axsl:text>
  </xsl:template>
  <xsl:template match="sch:value-of" mode="text">
    <axsl:value-of select="{@select}"/>
  </xsl:template>
  <xsl:template match="sch:name" mode="text">
    <axsl:value-of select="name({if (@path) then @path else '.'})"/>
  </xsl:template>
  <xsl:template match="*" mode="text">
    <xsl:apply-templates select="node()" mode="text"/>
  </xsl:template>
</xsl:stylesheet>
