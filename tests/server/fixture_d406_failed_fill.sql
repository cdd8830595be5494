-- A fault planted in the fill: inserting into the table named by the session's setting
-- test.fail_in fails, as a full disk or a broken row would.
create or replace function public.test_fail_in() returns trigger language plpgsql as
$$
begin
    if current_setting('test.fail_in', true) = TG_TABLE_NAME then
        raise exception 'planned failure in %', TG_TABLE_NAME;
    end if;
    return new;
end
$$;
create trigger test_fail_in before insert on saft.d406GL for each row execute function public.test_fail_in();
create trigger test_fail_in before insert on saft.d406_PurchaseInvoiceDetail for each row execute function public.test_fail_in();
create trigger test_fail_in before insert on saft.d406_PaymentDetailTaxInformation for each row execute function public.test_fail_in();
