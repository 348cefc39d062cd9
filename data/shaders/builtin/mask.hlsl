// Mask: multiplies alpha by the mask image's alpha. mask_view maps the pixel position
// (a row vector (x, y, 1)) to mask texture coordinates; it is set as nine floats, row by row.
sampler2D sam0 : register(s0);
sampler2D sam1 : register(s1);

float3x3 mask_view;

float4 main(float2 tex : TEXCOORD0, float4 vColor : COLOR0, float2 vPos : VPOS) : COLOR
{
    float3 q = mul(float3(vPos.x, vPos.y, 1.0), mask_view);
    float4 c = tex2D(sam0, tex) * vColor;
    c.a = c.a * tex2D(sam1, q.xy).a;
    return c;
}
