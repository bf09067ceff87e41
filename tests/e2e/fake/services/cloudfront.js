// CloudFront distributions, read-only: ListDistributions (MaxItems and Marker)
// and GetDistribution (REST-XML, the 2020-05-31 paths).
// Seed: { distributions: [{ Id, DomainName?, Status? ('Deployed'), Enabled? (true), Aliases?: [name],
//   Comment?, PriceClass? ('PriceClass_All'), HttpVersion? ('http2'), DefaultRootObject?,
//   Origins?: [{ Id, DomainName }], LastModifiedTime? }],
//   refuse?: { ACTION: { code, message, status? } } (every call of that action fails so) }
// The list is in seeding order; a page's NextMarker is the id of its last entry,
// and a Marker lists from the entry after that id.
import { AwsError, restXml, xmlList } from '../protocols.js';

const XMLNS = 'http://cloudfront.amazonaws.com/doc/2020-05-31/';

function refused(ctx, action) {
  const r = ctx.state.refuse[action];
  if (r) throw new AwsError(r.code, r.message, { status: r.status ?? 400 });
}

const list = (itemName, items) => ({ Quantity: items.length, ...(items.length ? { Items: xmlList(itemName, items) } : {}) });

function origins(d) {
  return list('Origin', d.Origins.map((o) => ({
    Id: o.Id,
    DomainName: o.DomainName,
    OriginPath: '',
    CustomHeaders: { Quantity: 0 },
    CustomOriginConfig: { HTTPPort: 80, HTTPSPort: 443, OriginProtocolPolicy: 'https-only' },
    ConnectionAttempts: 3,
    ConnectionTimeout: 10,
  })));
}

function defaultCacheBehavior(d) {
  return {
    TargetOriginId: d.Origins[0]?.Id ?? 'origin',
    TrustedSigners: { Enabled: false, Quantity: 0 },
    TrustedKeyGroups: { Enabled: false, Quantity: 0 },
    ViewerProtocolPolicy: 'redirect-to-https',
    AllowedMethods: { Quantity: 2, Items: xmlList('Method', ['HEAD', 'GET']), CachedMethods: { Quantity: 2, Items: xmlList('Method', ['HEAD', 'GET']) } },
    Compress: true,
    CachePolicyId: '658327ea-f89d-4fab-a63d-7e88639e58f6',
  };
}

// The members that a summary and a distribution's configuration share.
function settings(d) {
  return {
    Aliases: list('CNAME', d.Aliases),
    Origins: origins(d),
    DefaultCacheBehavior: defaultCacheBehavior(d),
    CacheBehaviors: { Quantity: 0 },
    CustomErrorResponses: { Quantity: 0 },
    Comment: d.Comment,
    PriceClass: d.PriceClass,
    Enabled: d.Enabled,
    ViewerCertificate: { CloudFrontDefaultCertificate: true, MinimumProtocolVersion: 'TLSv1', CertificateSource: 'cloudfront' },
    Restrictions: { GeoRestriction: { RestrictionType: 'none', Quantity: 0 } },
    WebACLId: '',
    HttpVersion: d.HttpVersion,
    IsIPV6Enabled: true,
  };
}

function summary(d) {
  const { Aliases, Origins, DefaultCacheBehavior, CacheBehaviors, CustomErrorResponses, ...rest } = settings(d);
  return {
    Id: d.Id, ARN: d.ARN, Status: d.Status, LastModifiedTime: d.LastModifiedTime, DomainName: d.DomainName,
    Aliases, Origins, DefaultCacheBehavior, CacheBehaviors, CustomErrorResponses, ...rest, Staging: false,
  };
}

function distribution(d) {
  return {
    Id: d.Id, ARN: d.ARN, Status: d.Status, LastModifiedTime: d.LastModifiedTime, InProgressInvalidationBatches: 0,
    DomainName: d.DomainName,
    ActiveTrustedSigners: { Enabled: false, Quantity: 0 },
    ActiveTrustedKeyGroups: { Enabled: false, Quantity: 0 },
    DistributionConfig: { CallerReference: `e2e-${d.Id}`, DefaultRootObject: d.DefaultRootObject, ...settings(d), Staging: false },
  };
}

export default {
  name: 'cloudfront',
  hosts: [/^cloudfront\.amazonaws\.com$/],
  protocol: 'rest-xml',
  routes: [
    { method: 'GET', path: '/2020-05-31/distribution', action: 'ListDistributions' },
    { method: 'GET', path: '/2020-05-31/distribution/:Id', action: 'GetDistribution' },
  ],
  initialState: () => ({ distributions: [], refuse: {} }),
  seed(state, data) {
    for (const d of data.distributions ?? []) {
      state.distributions.push({
        Status: 'Deployed', Enabled: true, Aliases: [], Comment: '', PriceClass: 'PriceClass_All', HttpVersion: 'http2', DefaultRootObject: '',
        Origins: [{ Id: 'origin', DomainName: 'origin.example.com' }],
        DomainName: `${d.Id.toLowerCase()}.cloudfront.net`,
        ARN: `arn:aws:cloudfront::123456789012:distribution/${d.Id}`,
        LastModifiedTime: new Date().toISOString(),
        ...d,
      });
    }
    Object.assign(state.refuse, data.refuse ?? {});
  },
  actions: {
    ListDistributions(input, ctx) {
      refused(ctx, 'ListDistributions');
      const all = ctx.state.distributions;
      const max = input.MaxItems === undefined ? 100 : Number(input.MaxItems);
      if (!Number.isInteger(max) || max < 0) throw new AwsError('InvalidArgument', 'The parameter MaxItems is invalid.');
      let from = 0;
      if (input.Marker) {
        const at = all.findIndex((d) => d.Id === input.Marker);
        if (at < 0) throw new AwsError('InvalidArgument', 'The parameter Marker is invalid.');
        from = at + 1;
      }
      const page = all.slice(from, from + max);
      const truncated = from + max < all.length;
      return restXml('DistributionList', XMLNS, {
        Marker: input.Marker ?? '',
        NextMarker: truncated ? page[page.length - 1]?.Id : undefined,
        MaxItems: max,
        IsTruncated: truncated,
        Quantity: page.length,
        Items: page.length ? xmlList('DistributionSummary', page.map(summary)) : undefined,
      });
    },
    GetDistribution(input, ctx) {
      refused(ctx, 'GetDistribution');
      const d = ctx.state.distributions.find((x) => x.Id === input.Id);
      if (!d) throw new AwsError('NoSuchDistribution', 'The specified distribution does not exist.', { status: 404 });
      return {
        __response: {
          status: 200,
          headers: { 'content-type': 'text/xml', etag: `E2E${d.Id}` },
          body: restXml('Distribution', XMLNS, distribution(d)),
        },
      };
    },
  },
};
