-- Applied again whenever it changes: every statement here can run twice.
-- Helpers of the D406 procedures and of the client's queries.

-- Partner name made safe for the XML file. The client escapes &, <, > and quotes itself, so
-- escaping here would double them: this only drops characters XML 1.0 cannot carry, folds
-- line breaks and runs of blanks into one blank and cuts the name to the 70 characters the
-- file allows.
create or replace function saft.fnEscapeforXML(p_text text)
returns varchar language sql immutable parallel safe as
$$
    select left(btrim(regexp_replace(
               regexp_replace(p_text, '[\x01-\x08\x0B\x0C\x0E-\x1F\uFFFE\uFFFF]', '', 'g'),
               '\s+', ' ', 'g')), 70)
$$;

-- The client's queries call it without a schema as well.
create or replace function public.fnEscapeforXML(p_text text)
returns varchar language sql immutable parallel safe as
$$ select saft.fnEscapeforXML(p_text) $$;

-- Partner identifier of the file from the partner type, registration number and country.
-- For type 5 with no usable number, Fallback chooses between NULL (shown to the user) and
-- "04" followed by the partner key (what the file gets).
create or replace function saft.fnD406_PartnerId(
    IdPartnerType integer, RegistrationNumber text, CountryCode text, IdPartener integer, Fallback boolean)
returns varchar language sql immutable parallel safe as
$$
    select case IdPartnerType
        when 1 then '00' || btrim(replace(replace(lower(replace(coalesce(RegistrationNumber, ''), ' ', '')), 'o', ''), 'r', ''))
        when 2 then '01' || case when strpos(sr, CountryCode) > 0 then sr else coalesce(CountryCode, '') || sr end
        when 3 then '02' || case when strpos(sr, CountryCode) > 0 then sr else coalesce(CountryCode, '') || sr end
        when 4 then '03' || sr
        when 5 then case when pr <> '' then '04' || pr
                         when Fallback then '04' || IdPartener::text end
        when 6 then '05' || coalesce(CountryCode, '') || pr
        when 7 then '06' || coalesce(CountryCode, '') || pr
    end
    from (select btrim(replace(RegistrationNumber, ' ', '')) as sr,
                 btrim(translate(RegistrationNumber, ' .,!-?', '')) as pr) t
$$;

create or replace function saft.fnD406_AccountType(p_tip text)
returns varchar language sql immutable parallel safe as
$$ select case upper(p_tip) when 'A' then 'Activ' when 'P' then 'Pasiv' when 'B' then 'Bifunctional' end $$;

-- One progress row of a fill; the calling procedure commits to publish it.
create or replace function saft.fnD406_Log(p_id406 integer, p_logid text, p_text text)
returns void language sql as
$$ insert into saft.d406_Log (Id406, LogText, LogId, Moment) values (p_id406, left(p_text, 1000), p_logid, clock_timestamp()) $$;

-- Stores the file's partner identifier (with the type-5 fallback) on every partner of a
-- declaration, taking the country of the partner's default address.
create or replace procedure saft.spD406_SetPartnerIds(Id406 integer)
language sql as
$$
    update saft.d406_Parteneri p
    set RegNumberXML = saft.fnD406_PartnerId(p.IdPartnerType, p.RegistrationNumber, a.CountryCode, p.IdPartener, true)
    from saft.d406_Parteneri p2
    left join lateral (select a.CountryCode from saft.d406_Adrese a
                       where a.IdPartener = p2.IdPartener
                       order by a.IsDefault desc, a.IdAdresa limit 1) a on true
    where p2.IdPartener = p.IdPartener and p.Id406 = spD406_SetPartnerIds.Id406
      and p.RegNumberXML is distinct from saft.fnD406_PartnerId(p.IdPartnerType, p.RegistrationNumber, a.CountryCode, p.IdPartener, true);
$$;

-- Tax table of a declaration: every tax type and code the file uses, in the ledger, on invoice
-- lines or on payment lines, so each reference of the file resolves. Amounts are the ledger's
-- tax amounts; a code used only by documents carries none.
create or replace function saft.fnD406_TaxTable(p_id406 integer)
returns table (Id406 integer, TaxType varchar(9), TaxCode varchar(9), EffectiveDate timestamp,
               ExpirationDate timestamp, Description varchar(9), TaxPercentage numeric(19,4),
               FlatTaxRate_Amount numeric(19,2), FlatTaxRate_CurrencyCode varchar(3),
               FlatTaxRate_CurrencyAmount numeric(19,2), FlatTaxRate_ExchangeRate numeric(19,4),
               BaseRate numeric(19,4), Country varchar(2), Region varchar(2))
language sql stable as
$$
    select p_id406, u.TaxType, u.TaxCode, null::timestamp, null::timestamp, u.TaxCode, null::numeric(19,4),
           coalesce(sum(u.Amount), 0)::numeric(19,2), 'RON'::varchar(3), coalesce(sum(u.CurrencyAmount), 0)::numeric(19,2),
           1.0000::numeric(19,4),
           (case when u.TaxType like '32%' or u.TaxType like '33%' or u.TaxType like '34%' or u.TaxType like '36%' then 0.5000
                 when u.TaxType like '35' then 0.0000 else 1.0000 end)::numeric(19,4),
           'RO'::varchar(2), null::varchar(2)
    from (-- the ledger's sums kept with the work rows while they match the ledger, else summed here
          select t.TaxType, t.TaxCode, t.Amount, t.CurrencyAmount
          from saft.d406GL_XMLTaxTotals t
          where t.Id406 = p_id406 and exists (select 1 from saft.d406GL_XMLState s where s.Id406 = p_id406)
          union all
          select t.TaxType::varchar(9) as TaxType, t.TaxCode::varchar(9) as TaxCode, t.Amount, t.CurrencyAmount
          from saft.d406GL_JournalTransactionLineTaxInformation t
          where t.Id406 = p_id406 and not exists (select 1 from saft.d406GL_XMLState s where s.Id406 = p_id406)
          union all
          select distinct i.TaxInfo_TaxType, i.TaxInfo_TaxCode, null::numeric, null::numeric
          from saft.d406_SaleInvoiceDetail i where i.Id406 = p_id406
          union all
          select distinct i.TaxInfo_TaxType, i.TaxInfo_TaxCode, null::numeric, null::numeric
          from saft.d406_PurchaseInvoiceDetail i where i.Id406 = p_id406
          union all
          select distinct t.TaxInfo_TaxType, t.TaxInfo_TaxCode, null::numeric, null::numeric
          from saft.d406_PaymentDetailTaxInformation t where t.Id406 = p_id406) u
    where coalesce(u.TaxType, '') <> '' and coalesce(u.TaxCode, '') <> ''
    group by u.TaxType, u.TaxCode
    order by u.TaxType, u.TaxCode
$$;

-- Whether the file lists the declaration's products; '0' writes an empty <Products> element.
insert into _ConfigurationParams (Cod, Descriere, VAL)
values ('D406ScrieProduse', 'D406: scrie produsele facturilor in MasterFiles (1 da, 0 element gol)', '1')
on conflict (Cod) do nothing;
